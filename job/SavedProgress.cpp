#include "job/SavedProgress.h"

#include <cstdint>

#include "output/Paths.h"
#include "output/SizeText.h"
#include "tool/ControlFile.h"

namespace quarvel {

std::optional<ProgressUpdate> SavedProgress(System& system, const std::u16string& folder,
                                            const std::u16string& content,
                                            const std::u16string& control,
                                            const ControlFileTorrent& torrent) {
    if (folder.empty() || content.empty()) return std::nullopt;
    const std::u16string contentPath = JoinPath(folder, content);
    // Without the content the tool would start over, whatever its control file says.
    if (!system.FileExists(contentPath) && !system.DirectoryExists(contentPath))
        return std::nullopt;
    std::string bytes;
    if (!system.ReadFileStart(JoinPath(folder, control) + u".aria2", kControlFileReadLimit, bytes))
        return std::nullopt;
    const std::optional<ControlFileProgress> saved = ControlFileDone(bytes, torrent);
    if (!saved || saved->total == 0 || saved->total > INT64_MAX || saved->done > saved->total)
        return std::nullopt;
    ProgressUpdate update;
    update.size = NormalizeSize(ToolSizeText(static_cast<int64_t>(saved->done)) + u'/' +
                                ToolSizeText(static_cast<int64_t>(saved->total)));
    // Whole percents, as the tool counts them.
    update.bar =
        static_cast<int>(saved->done <= UINT64_MAX / 100 ? saved->done * 100 / saved->total
                                                         : saved->done / (saved->total / 100));
    return update;
}

}  // namespace quarvel
