#include "job/SavedProgress.h"

#include <cstdint>

#include "output/Paths.h"
#include "output/SizeText.h"
#include "tool/ControlFile.h"

namespace quarvel {

std::optional<ProgressUpdate> SavedProgress(System& system, const std::u16string& folder,
                                            const std::u16string& content,
                                            const std::u16string& control,
                                            const ControlFileTorrent& torrent,
                                            const ContentFileList& files) {
    if (folder.empty() || content.empty()) return std::nullopt;
    const std::u16string contentPath = JoinPath(folder, content);
    // Without the content the tool would start over, whatever its control file says.
    if (!system.FileExists(contentPath) && !system.DirectoryExists(contentPath))
        return std::nullopt;
    const std::u16string controlPath = JoinPath(folder, control) + u".aria2";
    std::string bytes;
    if (!system.ReadFileStart(controlPath, kControlFileReadLimit, bytes)) return std::nullopt;
    const int64_t saved = system.FileWritten(controlPath);
    for (const std::u16string& file : files()) {
        if (system.FileWritten(file) > saved) return std::nullopt;
    }
    const std::optional<ControlFileProgress> progress = ControlFileDone(bytes, torrent);
    if (!progress || progress->total == 0 || progress->total > INT64_MAX ||
        progress->done > progress->total)
        return std::nullopt;
    ProgressUpdate update;
    update.size = NormalizeSize(ToolSizeText(static_cast<int64_t>(progress->done)) + u'/' +
                                ToolSizeText(static_cast<int64_t>(progress->total)));
    // Whole percents, as the tool counts them.
    update.bar = static_cast<int>(progress->done <= UINT64_MAX / 100
                                      ? progress->done * 100 / progress->total
                                      : progress->done / (progress->total / 100));
    return update;
}

}  // namespace quarvel
