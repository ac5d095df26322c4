// Times a whole listing through the window's own code (Browse, real 100 ms ticks, details
// shown) against the tool alone printing the same listing into a pipe, in the same run.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/BenchTiming.h"
#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace quarvel;

namespace {

fs::path MakeManyFileTorrent(const fs::path& dir, int fileCount) {
    testing::TorrentLayout layout = testing::ManyFileLayout(fileCount);
    fs::path torrent = dir / ("many-" + std::to_string(fileCount) + ".torrent");
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    return torrent;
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
    fs::path torrent = MakeManyFileTorrent(dir, files);
    bench::PairedRatio r = bench::MeasurePairs(
        bench::RatioName("listing", files), [&] { return bench::ToolListing(torrent); },
        [&] {
            return bench::TimedInOwnProcess({"--time", torrent.string(), std::to_string(files)});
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
        // A process of its own, so its peak memory is the listing's alone.
        WindowListing(argv[2], 100000);
        rusage self{};
        getrusage(RUSAGE_SELF, &self);  // this process only, not the tool it ran
        std::printf("listing_100k_peak_rss_mb: %.1f\n", self.ru_maxrss / 1024.0);
        return 0;
    }
    fs::path dir =
        fs::temp_directory_path() / ("quarvel-listing-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const bench::PairedRatio small = Ratio(dir, 10000);
    const bench::PairedRatio large = Ratio(dir, 100000);
    bench::PrintRatio(bench::RatioName("listing", 10000), small);
    bench::PrintRatio(bench::RatioName("listing", 100000), large);

    std::fflush(stdout);
    // Spawned rather than forked: a forked child's peak would count the pages it shares
    // with this process.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string one = "--one";
    std::string torrent = (dir / "many-100000.torrent").string();
    char* childArgv[] = {self.data(), one.data(), torrent.data(), nullptr};
    pid_t child = 0;
    posix_spawn(&child, self.c_str(), nullptr, nullptr, childArgv, environ);
    int status = 0;
    waitpid(child, &status, 0);
    if (!std::getenv("QUARVEL_KEEP_BENCH")) fs::remove_all(dir);
    return 0;
}
