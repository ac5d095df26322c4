#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What passes to the download tool: its file name and the arguments of the two runs.
namespace quarvel {

enum RunMode : int32_t { rmIdle = 0, rmListing = 1, rmDownload = 2 };

#ifdef _WIN32
inline constexpr char16_t kToolFileName[] = u"aria2c.exe";
#else
inline constexpr char16_t kToolFileName[] = u"aria2c";
#endif

// The tool path, the torrent, and the options of a run; each item is one argument.
std::vector<std::u16string> ListingArguments(const std::u16string& toolPath,
                                             const std::u16string& torrentPath);
// programId: the program's own process id, which the tool watches. verifyExisting: the
// content is there already and the tool is to check it instead of fetching it again.
std::vector<std::u16string> DownloadArguments(const std::u16string& toolPath,
                                              const std::u16string& torrentPath,
                                              const std::u16string& outputFolder,
                                              uint32_t programId, bool verifyExisting);

}  // namespace quarvel
