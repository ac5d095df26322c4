// Times a whole listing through the window's own code (Browse, real 100 ms ticks, details
// shown) against the tool alone printing the same listing into a pipe, in the same run; and the
// peak memory of a 100,000-file listing through the same code.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "bench/BenchTiming.h"
#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace quarvel;

namespace {

constexpr int kPeakRuns = 5;

// The process's high-water mark of resident memory (VmHWM), in MB.
double PeakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Browse to details shown, in seconds; exits on a wrong result.
double WindowListing(const fs::path& torrent, std::size_t expectedFiles) {
    testing::FormFixture f;
    f.UseRealTool();
    auto start = Clock::now();
    f.Browse(torrent);
    if (!f.RunToEnd(std::chrono::minutes(5)) || f.form->Memo2.lines.size() != expectedFiles) {
        std::fprintf(stderr, "listing failed: %zu files shown\n", f.form->Memo2.lines.size());
        std::exit(1);
    }
    return Seconds(Clock::now() - start);
}

bench::PairedRatio Ratio(const fs::path& dir, int files) {
    fs::path torrent = bench::MakeManyFileTorrent(dir, files);
    bench::PairedRatio r = bench::MeasurePairs(
        bench::RatioName("listing", files), [&] { return bench::ToolListing(torrent); },
        [&] {
            return bench::NumberFromOwnProcess({"--time", torrent.string(), std::to_string(files)});
        },
        bench::kListingPairs);
    std::printf("listing_%dk_window_s: %.3f\nlisting_%dk_tool_s: %.3f\n", files / 1000,
                r.programSeconds, files / 1000, r.toolSeconds);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--time") {
        std::printf("%.6f\n", WindowListing(argv[2], std::stoul(argv[3])));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--one") {
        // A process of its own, so its peak memory is the listing's alone (this process only,
        // not the tool it ran).
        WindowListing(argv[2], 100000);
        std::printf("%.1f\n", PeakResidentMegabytes());
        return 0;
    }
    fs::path dir =
        fs::temp_directory_path() / ("quarvel-listing-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const bench::PairedRatio small = Ratio(dir, 10000);
    const bench::PairedRatio large = Ratio(dir, 100000);
    bench::PrintRatio(bench::RatioName("listing", 10000), small);
    bench::PrintRatio(bench::RatioName("listing", 100000), large);

    // Each in a process of its own, started afresh (a forked child's peak would count the pages
    // it shares with this process). Where the big blocks land and when the drains come moves a
    // peak by megabytes from run to run: the median of several, with min and max.
    std::vector<double> peaks;
    for (int i = 0; i < kPeakRuns; ++i)
        peaks.push_back(
            bench::NumberFromOwnProcess({"--one", (dir / "many-100000.torrent").string()}));
    std::sort(peaks.begin(), peaks.end());
    std::printf(
        "listing_100k_peak_rss_mb: %.1f\nlisting_100k_peak_rss_mb_min: %.1f\n"
        "listing_100k_peak_rss_mb_max: %.1f\n",
        peaks[peaks.size() / 2], peaks.front(), peaks.back());
    if (!std::getenv("QUARVEL_KEEP_BENCH")) fs::remove_all(dir);
    return 0;
}
