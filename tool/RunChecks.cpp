#include "tool/RunChecks.h"

#include "output/Paths.h"
#include "output/Text.h"
#include "tool/ControlFile.h"

namespace quarvel {

bool ResumeNeedsCheck(System& system, std::u16string_view outputFolder,
                      std::u16string_view contentName, std::u16string_view controlTop,
                      const ControlFileTorrent& torrent, const ContentFileList& files) {
    if (contentName.empty() || outputFolder.empty()) return false;
    const std::u16string content = JoinPath(outputFolder, contentName);
    if (!system.FileExists(content) && !system.DirectoryExists(content)) return false;
    // Content is there. The tool resumes from its control file beside it when it can; without
    // one (a finished download), or with one it cannot use (cut short by a full disk, written
    // for another torrent or by an older tool), it would fail or start over, so what is on disk
    // is checked against the torrent instead, and only pieces that differ are fetched.
    const std::u16string control =
        JoinPath(outputFolder, controlTop.empty() ? contentName : controlTop) + u".aria2";
    // The tool saves into this file first and renames it over the control file; left behind,
    // it says that the last save failed (a full disk), so the control file is older than what
    // is on disk and would have the tool fetch again what is there.
    const std::u16string unsaved = control + u"__temp";
    const bool saveFailed = system.FileExists(unsaved);
    if (saveFailed) system.RemoveFile(unsaved);
    if (!system.FileExists(control)) return true;
    std::string bytes;
    if (saveFailed || !system.ReadFileStart(control, kControlFileReadLimit, bytes) ||
        !ControlFileFits(bytes, torrent)) {
        system.RemoveFile(control);
        return true;
    }
    // The tool writes its data out before each save, so after a stop that saved, no file of
    // the content is newer than the control file.
    const int64_t saved = system.FileWritten(control);
    if (!files) return false;
    for (const std::u16string& file : files()) {
        if (system.FileWritten(file) > saved) return true;
    }
    return false;
}

std::u16string RunLockName(std::u16string_view torrent, std::u16string_view outputFolder) {
    // Two runs write the same files when they download the same torrent into the same folder.
    std::u16string key(torrent);
    key += u'\n';
    key += FolderKey(outputFolder);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char16_t c : key) {
        hash = (hash ^ (c & 0xff)) * 1099511628211ull;
        hash = (hash ^ (c >> 8)) * 1099511628211ull;
    }
    return HexText(hash);
}

}  // namespace quarvel
