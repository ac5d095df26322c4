#pragma once

#include <string>

#include "app/TorrentCheck.h"
#include "port/System.h"

namespace quarvel {

// Keeps the torrent's padding in the output folder out of sight: the tool writes it (it needs
// the bytes to check and seed the pieces they share with real files), but it is none of the
// user's files. makeFolders: before a run, the folders that hold only padding are made, so
// they are hidden before the tool writes into them; after a run (and once the download is
// complete) the padding files the tool made among the user's are hidden too.
void KeepPaddingOutOfSight(System& system, const std::u16string& outputFolder,
                           const TorrentFacts& facts, bool makeFolders);

}  // namespace quarvel
