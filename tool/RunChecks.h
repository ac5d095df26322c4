#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "port/System.h"
#include "tool/ControlFile.h"

// What is decided about a download run before it starts.
namespace quarvel {

// The content's files as whole paths, made only where they are looked at (a hundred thousand
// paths are tens of megabytes): none where they are not known.
using ContentFileList = std::function<std::vector<std::u16string>()>;

// Whether a download run is to check what is on disk before it fetches anything: the content
// (content, below outputFolder) is there without a control file the tool can resume from
// (controlTop + ".aria2"; the tool names it after the torrent's name even where the content is
// written under another), or with one that lags behind it: a file of the content (files, whole
// paths; none where they are not known) written after the control file's last save, so that
// the tool stopped without saving what it had written since (killed, crashed, its machine gone
// down). The check keeps every good piece on disk, where the control file would have the tool
// fetch again what it does not record. A control file it cannot use is removed, so that the
// check decides instead. torrent: what the control file must agree with.
bool ResumeNeedsCheck(System& system, std::u16string_view outputFolder, std::u16string_view content,
                      std::u16string_view controlTop, const ControlFileTorrent& torrent,
                      const ContentFileList& files = {});

// The name of the lock a download run holds, so that no two runs of any window write the same
// torrent (its info hash, or its file where none is known) into the same folder at once.
std::u16string RunLockName(std::u16string_view torrent, std::u16string_view outputFolder);

}  // namespace quarvel
