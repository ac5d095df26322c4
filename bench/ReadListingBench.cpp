// Times ReadListing on the real tool's listing of generated many-file torrents, against the time
// the tool itself takes to print that listing, in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/FilePlan.h"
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
    bench::PairedRatio ratio;  // the reading over the tool's listing
    double readSeconds;        // the median pair's
    double scanSeconds;        // one plain pass over the same text: what memory alone costs
    std::size_t listingBytes;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kReadsPerPair = 9;

// Where each file of a 100,000-file torrent will be written, from its bytes (read, then
// planned), as the window does once the tool has listed it: the median of five, in seconds.
double PlanSeconds(const fs::path& torrent, std::size_t fileCount) {
    const std::string bytes = testing::ReadFile(torrent);
    std::vector<double> times;
    for (int i = 0; i < bench::kPairs; ++i) {
        auto t0 = Clock::now();
        const MetainfoRead read = ReadMetainfo(bytes);
        const FilePlan plan = read.info ? PlanFiles(*read.info, nullptr) : FilePlan{};
        times.push_back(Seconds(Clock::now() - t0));
        if (plan.files.size() != fileCount) {
            std::fprintf(stderr, "planned %zu files of %zu\n", plan.files.size(), fileCount);
            std::exit(1);
        }
    }
    return Median(times);
}

Figures Measure(const fs::path& dir, int fileCount) {
    testing::TorrentLayout layout = testing::ManyFileLayout(fileCount);
    fs::path torrent = dir / ("many-" + std::to_string(fileCount) + ".torrent");
    testing::WriteFile(torrent, testing::MakeTorrent(layout));

    std::string bytes;
    std::u16string text;
    const bench::PairedRatio ratio = bench::MeasurePairs(
        bench::RatioName("read_listing", fileCount),
        [&] {
            const double seconds = bench::ToolListing(torrent, &bytes);
            text = Utf8ToUtf16(bytes);
            return seconds;
        },
        [&] {
            // A read takes milliseconds, the scheduler's grain: each pair's is the median of
            // several.
            std::vector<double> reads;
            for (int i = 0; i < kReadsPerPair; ++i) {
                auto t1 = Clock::now();
                ListingResult r = ReadListing(text, kKeys, Utf8ToUtf16(torrent.string()));
                reads.push_back(Seconds(Clock::now() - t1));
                if (r.fileLines.size() != static_cast<std::size_t>(fileCount)) {
                    std::fprintf(stderr, "expected %d files, read %zu\n", fileCount,
                                 r.fileLines.size());
                    std::exit(1);
                }
            }
            return Median(reads);
        },
        bench::kListingPairs);
    std::vector<double> scans;
    for (int i = 0; i < bench::kPairs; ++i) scans.push_back(bench::ScanSeconds(text));
    return {ratio, ratio.programSeconds, Median(scans), bytes.size()};
}

// A listing crafted against the reader: a comment of thousands of mode and tracker-row lines that
// each begin like the tool's block, and copies of its fixed lines with the true info hash, for a
// torrent of a thousand trackers. Returns the best of three reads in seconds.
double MeasureAdversarial(const fs::path& dir, std::size_t& listingBytes) {
    testing::TorrentLayout layout;
    layout.name = "crafted";
    layout.files = {{"a.bin", std::string(20005, 'a')}};
    std::vector<std::string> trackers;
    for (int i = 0; i < 1000; ++i)
        trackers.push_back("http://127.0.0.1:1/announce-" + std::to_string(i));
    for (const auto& t : trackers) layout.trackerTiers.push_back({t});
    const std::string hash = testing::InfoHashHex(layout);
    std::string comment;
    for (int i = 0; comment.size() < (1u << 20); ++i) {
        comment += "Mode: multi\nAnnounce:\n " + trackers[0] + " " + trackers[1] + "\n " +
                   trackers[2] + "\n";
        if (i % 8 == 0) {
            comment += "Info Hash: " + hash +
                       "\nPiece Length: 16KiB\nThe Number of Pieces: 2\n"
                       "Total Length: 19KiB (20,005)\nURL List:\n";
        }
    }
    layout.comment = comment;
    fs::path torrent = dir / "crafted.torrent";
    fs::path listing = dir / "crafted.txt";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    testing::RunCapture({QUARVEL_ARIA2C, torrent.string(), "-S"}, listing.string());
    const std::string bytes = testing::ReadFile(listing);
    listingBytes = bytes.size();
    const std::u16string text = Utf8ToUtf16(bytes);
    double read = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        ListingResult r = ReadListing(text, kKeys, Utf8ToUtf16(torrent.string()));
        read = std::min(read, Seconds(Clock::now() - t0));
        if (r.fields[7] != Utf8ToUtf16(hash) || r.announceLines.size() != trackers.size()) {
            std::fprintf(stderr, "the crafted listing was misread\n");
            std::exit(1);
        }
    }
    return read;
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("quarvel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Figures small = Measure(dir, 10000);
    Figures large = Measure(dir, 100000);
    const double plan = PlanSeconds(dir / "many-100000.torrent", 100000);
    std::size_t adversarialBytes = 0;
    const double adversarial = MeasureAdversarial(dir, adversarialBytes);
    fs::remove_all(dir);
    bench::PrintRatio(bench::RatioName("read_listing", 10000), small.ratio);
    bench::PrintRatio(bench::RatioName("read_listing", 100000), large.ratio);
    std::printf("read_listing_10k_ms: %.1f\n", small.readSeconds * 1000);
    std::printf("read_listing_100k_ms: %.1f\n", large.readSeconds * 1000);
    std::printf("read_listing_growth_10k_to_100k: %.2f\n", large.readSeconds / small.readSeconds);
    // Ten times the text through the memory alone, beside it: where this grows as much, the
    // growth is the machine's caches (the 100k text is 24 MB of UTF-16), not the reader.
    std::printf("scan_growth_10k_to_100k: %.2f\n", large.scanSeconds / small.scanSeconds);
    std::printf("listing_100k_bytes: %zu\n", large.listingBytes);
    std::printf("read_listing_adversarial_ms: %.1f\n", adversarial * 1000);
    std::printf("file_plan_100k_ms: %.1f\n", plan * 1000);
    std::printf("listing_adversarial_bytes: %zu\n", adversarialBytes);
    return 0;
}
