#pragma once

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
std::vector<std::u16string> DownloadArguments(const std::u16string& toolPath,
                                              const std::u16string& torrentPath,
                                              const std::u16string& outputFolder);

}  // namespace quarvel
