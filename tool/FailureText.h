#pragma once

#include <cstdint>
#include <string>

namespace quarvel {

// What the user reads when a download run ends with a non-zero exit code that the program did
// not cause: a fixed sentence chosen by the tool's documented exit codes, saying what happened
// and what to do. Nothing read from the tool's output goes into it (that text can hold a
// torrent's own words).
std::u16string DownloadFailureText(uint32_t exitCode);

}  // namespace quarvel
