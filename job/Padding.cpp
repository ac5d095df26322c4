#include "job/Padding.h"

#include "output/Paths.h"

namespace quarvel {

void KeepPaddingOutOfSight(System& system, const std::u16string& outputFolder,
                           const TorrentFacts& facts, bool makeFolders) {
    for (const auto& folder : facts.paddingFolders) {
        if (makeFolders) {
            std::u16string path = outputFolder;
            for (const std::u16string& c : folder) {
                path = JoinPath(path, c);
                if (!system.DirectoryExists(path) && !system.CreateDirectory(path)) break;
            }
        }
        const std::u16string path = PathBelow(outputFolder, folder);
        if (system.DirectoryExists(path)) system.HidePath(path);
    }
    for (const auto& file : facts.paddingFiles) {
        const std::u16string path = PathBelow(outputFolder, file);
        if (system.FileExists(path)) system.HidePath(path);
    }
}

}  // namespace quarvel
