#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TestText.h"

// What the benchmarks share: wall-clock seconds, the tool's own listing time, and ratios taken
// from pairs so that a noisy machine cannot decide them.
namespace quarvel::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One plain pass over a listing's text, in seconds: what reading that much memory alone costs.
inline double ScanSeconds(const std::u16string& text) {
    const auto start = Clock::now();
    volatile std::size_t bars =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), u'|'));
    (void)bars;
    return Seconds(Clock::now() - start);
}

#ifndef _WIN32
// The tool alone printing a torrent's listing into a pipe emptied as it comes, as the program
// reads it, in seconds; the listing into listing when one is asked for. Into a file the tool's
// time followed the disk: after a bench run's downloads it took a third longer.
inline double ToolListing(const std::filesystem::path& torrent, std::string* listing = nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::exit(1);
    auto start = Clock::now();
    const pid_t pid = testing::Spawn({QUARVEL_ARIA2C, torrent.string(), "-S"}, fds[1]);
    close(fds[1]);
    if (listing) listing->clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        if (listing) listing->append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the tool could not list %s\n", torrent.string().c_str());
        std::exit(1);
    }
    return Seconds(Clock::now() - start);
}

// Runs this benchmark again, as a process of its own, with args, and returns the number it prints
// last (seconds, or megabytes): the program's side of a pair starts with a fresh process, as a
// user's listing does.
// In one process the same 100,000-file listing took 0.3 or 0.7 s after the tool's, by what the
// runs before it had left behind (a program after a program was the slow one).
inline double NumberFromOwnProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::Captured run = testing::RunCapture(argv);
    // The last line: a library's warning may come before it.
    const std::size_t line = run.output.find_last_of('\n', run.output.size() - 2);
    const char* last = run.output.c_str() + (line == std::string::npos ? 0 : line + 1);
    char* end = nullptr;
    const double number = std::strtod(last, &end);
    if (run.exitCode != 0 || end == last) {
        std::fprintf(stderr, "%s", run.output.c_str());
        std::exit(1);
    }
    return number;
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
// Between two runs of nine pairs the medians of the 100,000-file listings stood 7-13% apart, and
// of fifteen 4% apart: the listings take more pairs (cheap for 10,000 files, about a minute for
// 100,000).
inline constexpr int kListingPairs = 25;

// Pairs, and rounds, start at least this far apart. A virtual machine's CPU here runs memory-bound
// code at one of two speeds, about 2x apart, each held for about a second (a plain scan of 2 MB
// on one pinned CPU, sampled for a minute: 0.34 or 0.60-0.70 ms, the switches the host's).
// Fifteen pairs of a 10,000-file read, run back to back, lay within one or two such spells: the
// median took the speed of that spell (0.030 in one run, 0.037 in the next). Spread out, the pairs
// sample the machine's spells instead of one of them.
inline constexpr Clock::duration kPairSpacing = std::chrono::seconds(1);
// The same CPU comes back from idle at the slow speed and reaches the fast one only after some
// time busy: the scan after a 200 ms sleep was slow in 89% of samples, after 50 ms of spinning in
// 40%, after 200 ms in 20%, run without a pause in 32%.
inline constexpr Clock::duration kWarmUp = std::chrono::milliseconds(200);

// Waits, once a pair or round begun at start is done, until the next may begin: busy, so that
// the next pair's first side does not meet a CPU just back from idle.
inline void AwaitNextPair(Clock::time_point start) {
    const Clock::time_point until = std::max(start + kPairSpacing, Clock::now() + kWarmUp);
    while (Clock::now() < until) {
    }
}

// Runs one pair unmeasured (the first run of either side pays for the page cache and the heap
// the others find ready), then pairs of tool() and program() (each returns its seconds) back
// to back, the tool first in every other pair, so that neither side always meets a warmer
// cache or a quieter neighbour. Each pair's times go to standard error.
template <typename Tool, typename Program>
PairedRatio MeasurePairs(const std::string& name, Tool&& tool, Program&& program,
                         int pairs = kPairs) {
    tool();
    program();
    std::vector<double> tools(static_cast<std::size_t>(pairs)), programs(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Clock::time_point start = Clock::now();
        if (i % 2 == 0) {
            tools[i] = tool();
            programs[i] = program();
        } else {
            programs[i] = program();
            tools[i] = tool();
        }
        std::fprintf(stderr, "%s pair %zu: tool %.2f ms, program %.2f ms\n", name.c_str(), i + 1,
                     tools[i] * 1000, programs[i] * 1000);
        AwaitNextPair(start);
    }
    return PairedRatio::FromPairs(std::move(tools), std::move(programs));
}

// Two programs on the same work against one tool, where the tool's run is long: each round runs
// the tool between the two programs, the first program before it in every other round and the
// second after it, then the other way round, so that each program meets the tool back to back,
// as often before it as after. Each program's ratio is over its own round's tool. A third fewer
// runs than two sets of pairs; one round is run unmeasured first, as in MeasurePairs.
template <typename Tool, typename First, typename Second>
std::pair<PairedRatio, PairedRatio> MeasureRounds(const std::string& name, Tool&& tool,
                                                  First&& first, Second&& second, int rounds) {
    first();
    tool();
    second();
    std::vector<double> tools(static_cast<std::size_t>(rounds)), firsts(tools.size()),
        seconds(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Clock::time_point start = Clock::now();
        if (i % 2 == 0) {
            firsts[i] = first();
            tools[i] = tool();
            seconds[i] = second();
        } else {
            seconds[i] = second();
            tools[i] = tool();
            firsts[i] = first();
        }
        std::fprintf(stderr, "%s round %zu: tool %.2f ms, first %.2f ms, second %.2f ms\n",
                     name.c_str(), i + 1, tools[i] * 1000, firsts[i] * 1000, seconds[i] * 1000);
        AwaitNextPair(start);
    }
    return {PairedRatio::FromPairs(tools, std::move(firsts)),
            PairedRatio::FromPairs(std::move(tools), std::move(seconds))};
}

// "listing_10k_ratio" for ("listing", 10000).
inline std::string RatioName(const std::string& what, int files) {
    return what + "_" + std::to_string(files / 1000) + "k_ratio";
}

// NAME: the median, NAME_min and NAME_max beside it, to four figures (the reader's ratios are
// hundredths).
inline void PrintRatio(const std::string& name, const PairedRatio& r) {
    std::printf("%s: %.4g\n%s_min: %.4g\n%s_max: %.4g\n", name.c_str(), r.median, name.c_str(),
                r.min, name.c_str(), r.max);
}

}  // namespace quarvel::bench
