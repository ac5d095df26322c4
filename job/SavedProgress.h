#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/ProgressReader.h"
#include "port/System.h"
#include "tool/ControlFile.h"
#include "tool/RunChecks.h"

namespace quarvel {

// How far a download begun earlier into this folder got, as the tool's control file beside the
// content says: Size as done/total and the bar, as the tool's readouts would show them. Nothing
// when the content is not there (the tool would start over), or the control file is missing,
// cut short, written for another torrent, or older than a file of the content (a save that
// failed on a full disk, a tool still writing): then it no longer says what is on disk.
// content and control: the content's and the control file's names below the folder (control
// without its ".aria2"); torrent: what the control file must agree with; files: the content's
// files, asked for once the control file is read.
std::optional<ProgressUpdate> SavedProgress(System& system, const std::u16string& folder,
                                            const std::u16string& content,
                                            const std::u16string& control,
                                            const ControlFileTorrent& torrent,
                                            const ContentFileList& files);

}  // namespace quarvel
