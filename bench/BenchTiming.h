#pragma once

#include <chrono>
#include <filesystem>

#include "support/TestText.h"

// What the benchmarks share: wall-clock seconds, and the tool's own listing time.
namespace quarvel::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The tool alone printing a torrent's listing into a file, in seconds.
inline double ToolListing(const std::filesystem::path& torrent, const std::filesystem::path& out) {
    auto start = Clock::now();
    testing::RunCapture({QUARVEL_ARIA2C, torrent.string(), "-S"}, out.string());
    return Seconds(Clock::now() - start);
}

}  // namespace quarvel::bench
