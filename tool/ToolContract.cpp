#include "tool/ToolContract.h"

namespace quarvel {

std::vector<std::u16string> ListingArguments(const std::u16string& toolPath,
                                             const std::u16string& torrentPath) {
    return {toolPath, torrentPath, u"-S"};
}

std::vector<std::u16string> DownloadArguments(const std::u16string& toolPath,
                                              const std::u16string& torrentPath,
                                              const std::u16string& outputFolder) {
    // Continue partial files, no preallocation, overwrite what is there (the window warns of
    // it), and write into the output folder, given exactly as the user left it.
    return {toolPath,
            torrentPath,
            u"-c",
            u"--file-allocation=none",
            u"--allow-overwrite=true",
            u"--dir=" + outputFolder};
}

}  // namespace quarvel
