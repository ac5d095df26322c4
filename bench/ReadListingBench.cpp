// Times ReadListing on the real tool's listing of generated many-file torrents, against the time
// the tool itself takes to print that listing to a file, in the same run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/BenchTiming.h"
#include "output/ListingReader.h"
#include "output/Text.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace quarvel;

namespace {

const std::array<std::u16string, kDetailFieldCount> kKeys = testing::ListingKeys();

struct Figures {
    double toolSeconds;
    double readSeconds;
    std::size_t listingBytes;
};

Figures Measure(const fs::path& dir, int fileCount) {
    testing::TorrentLayout layout = testing::ManyFileLayout(fileCount);
    fs::path torrent = dir / ("many-" + std::to_string(fileCount) + ".torrent");
    fs::path listing = dir / "listing.txt";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));

    // Best of three for both sides, so one hiccup of a shared machine does not decide.
    double tool = 1e9, read = 1e9;
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        testing::RunCapture({"aria2c", torrent.string(), "-S"}, listing.string());
        tool = std::min(tool, Seconds(Clock::now() - t0));
        bytes = testing::ReadFile(listing);
        std::u16string text = Utf8ToUtf16(bytes);
        auto t1 = Clock::now();
        ListingResult r = ReadListing(text, kKeys, Utf8ToUtf16(torrent.string()));
        read = std::min(read, Seconds(Clock::now() - t1));
        if (r.fileLines.size() != static_cast<std::size_t>(fileCount)) {
            std::fprintf(stderr, "expected %d files, read %zu\n", fileCount, r.fileLines.size());
            std::exit(1);
        }
    }
    return {tool, read, bytes.size()};
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("quarvel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Figures small = Measure(dir, 10000);
    Figures large = Measure(dir, 100000);
    fs::remove_all(dir);
    std::printf("read_listing_10k_ratio: %.4f\n", small.readSeconds / small.toolSeconds);
    std::printf("read_listing_100k_ratio: %.4f\n", large.readSeconds / large.toolSeconds);
    std::printf("read_listing_10k_ms: %.1f\n", small.readSeconds * 1000);
    std::printf("read_listing_100k_ms: %.1f\n", large.readSeconds * 1000);
    std::printf("read_listing_growth_10k_to_100k: %.2f\n", large.readSeconds / small.readSeconds);
    std::printf("listing_100k_bytes: %zu\n", large.listingBytes);
    return 0;
}
