#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestText.h"

// What the benchmarks share: wall-clock seconds, the tool's own listing time, and ratios taken
// from pairs so that a noisy machine cannot decide them.
namespace quarvel::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

#ifndef _WIN32
// The tool alone printing a torrent's listing into a file, in seconds.
inline double ToolListing(const std::filesystem::path& torrent, const std::filesystem::path& out) {
    auto start = Clock::now();
    testing::RunCapture({QUARVEL_ARIA2C, torrent.string(), "-S"}, out.string());
    return Seconds(Clock::now() - start);
}
#endif

// The program's time over the tool's on the same work. One pair's ratio moves by a tenth on a
// shared machine; the median of several pairs, each run back to back, hardly does.
struct PairedRatio {
    double median = 0, min = 0, max = 0;
    double toolSeconds = 0, programSeconds = 0;  // the median pair's
    std::vector<double> tools, programs;         // every pair's, in the order run

    static PairedRatio FromPairs(std::vector<double> tools, std::vector<double> programs) {
        std::vector<std::size_t> order(tools.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto ratio = [&](std::size_t i) { return programs[i] / tools[i]; };
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return ratio(a) < ratio(b); });
        const std::size_t middle = order[order.size() / 2];
        return {ratio(middle),    ratio(order.front()), ratio(order.back()), tools[middle],
                programs[middle], std::move(tools),     std::move(programs)};
    }
};

inline constexpr int kPairs = 5;
// A 100,000-file listing's 24 MB of text miss the caches, so its pairs spread wider than five
// can settle between runs.
inline constexpr int kLargePairs = 9;

// Runs pairs of tool() and program() (each returns its seconds) back to back, the tool first in
// every other pair, so that neither side always meets a warmer cache or a quieter neighbour.
template <typename Tool, typename Program>
PairedRatio MeasurePairs(Tool&& tool, Program&& program, int pairs = kPairs) {
    std::vector<double> tools(static_cast<std::size_t>(pairs)), programs(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (i % 2 == 0) {
            tools[i] = tool();
            programs[i] = program();
        } else {
            programs[i] = program();
            tools[i] = tool();
        }
    }
    return PairedRatio::FromPairs(std::move(tools), std::move(programs));
}

// NAME: the median, NAME_min and NAME_max beside it.
inline void PrintRatio(const std::string& name, const PairedRatio& r) {
    std::printf("%s: %.3f\n%s_min: %.3f\n%s_max: %.3f\n", name.c_str(), r.median, name.c_str(),
                r.min, name.c_str(), r.max);
}

}  // namespace quarvel::bench
