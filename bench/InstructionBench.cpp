// The CPU-bound work counted in instructions under valgrind's callgrind, which counts the same
// whatever the machine is doing meanwhile: the readers, the file plan, the program's whole work on
// a listing and the tool's own listing of the same torrents. Each figure's region runs in a
// process of its own under callgrind; the region is marked with callgrind's client requests (or,
// for the program's listing, by the functions it runs through), so start-up and the benchmark's
// own scaffolding are not counted. Prints "name: value" lines; what each run took goes to
// standard error.
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/FilePlan.h"
#include "bench/BenchInputs.h"
#include "bench/BenchTiming.h"
#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "output/Text.h"
#include "support/ControlFiles.h"
#include "support/FormFixture.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "tool/ControlFile.h"
#include "torrent/Metainfo.h"

namespace fs = std::filesystem;
using namespace quarvel;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// ---- The regions, each run in a process of its own under callgrind ----

// Everything the program executes from the tool's first byte of a listing to the details in the
// window model, through the window's own code with the real tool: the functions the driver names
// to callgrind (see kOwnListingFunctions) are the only ones counted.
void OwnListing(const fs::path& torrent, std::size_t files) {
    testing::FormFixture f;
    f.UseRealTool();
    CALLGRIND_START_INSTRUMENTATION;
    f.Browse(torrent);
    const bool ended = f.RunToEnd(std::chrono::minutes(30));
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!ended || f.form->Memo2.lines.size() != files)
        Fail("the listing showed " + std::to_string(f.form->Memo2.lines.size()) + " files");
}

void ReadListingRegion(const fs::path& listing, const fs::path& torrent, std::size_t files,
                       std::size_t trackers) {
    const std::u16string text = Utf8ToUtf16(testing::ReadFile(listing));
    const std::array<std::u16string, kDetailFieldCount> keys = testing::ListingKeys();
    const std::u16string name = Utf8ToUtf16(torrent.string());
    CALLGRIND_START_INSTRUMENTATION;
    const ListingResult r = ReadListing(text, keys, name);
    CALLGRIND_STOP_INSTRUMENTATION;
    if (r.fileLines.size() != files || r.announceLines.size() != trackers)
        Fail("the listing was misread");
}

void ReadMetainfoRegion(const fs::path& torrent, std::size_t files) {
    const std::string bytes = testing::ReadFile(torrent);
    CALLGRIND_START_INSTRUMENTATION;
    const MetainfoRead read = ReadMetainfo(bytes);
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!read.info || read.info->files.size() != files) Fail("the torrent was misread");
}

void FilePlanRegion(const fs::path& torrent, std::size_t files) {
    const MetainfoRead read = ReadMetainfo(testing::ReadFile(torrent));
    if (!read.info) Fail("the torrent was misread");
    CALLGRIND_START_INSTRUMENTATION;
    const FilePlan plan = PlanFiles(*read.info, nullptr);
    CALLGRIND_STOP_INSTRUMENTATION;
    if (plan.files.size() != files) Fail("the plan lost files");
}

// What one tick of a download drains at most (the pump's limit, 4 MiB): the tool's readouts for
// this run, each after a notice of another download, as a busy tool prints them.
std::u16string ProgressTick() {
    std::string text;
    for (int i = 0; text.size() < (4u << 20); ++i) {
        const int percent = i % 100;
        text += "[#2089b0 " + std::to_string(percent) + "MiB/100MiB(" + std::to_string(percent) +
                "%) CN:8 SD:3 DL:1.2MiB ETA:1m10s]\n";
        text +=
            "01/02 03:04:05 [NOTICE] Download complete: /tmp/other-" + std::to_string(i) + ".bin\n";
    }
    text.resize(4u << 20);
    return Utf8ToUtf16(text);
}

void ProgressRegion() {
    const std::u16string text = ProgressTick();
    const ProgressView now{u"2089b0", u"0B/100MB", u"0Bs", 0};
    CALLGRIND_START_INSTRUMENTATION;
    const ProgressUpdate update = ReadProgress(text, now, true, u"2089b0");
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!update.size) Fail("the readout was not read");
}

// A control file cut at the read limit whose pieces in flight each claim a length near 4 GiB, the
// hostile case, and one a million-piece download leaves (200 pieces in flight, half done).
std::string HostileControlFile() {
    const std::string hash(20, '\xab');
    const uint32_t kHuge = 0xffffc000u;
    const std::string blocks(((uint64_t{kHuge} + 16383) / 16384 + 7) / 8, '\xff');
    std::vector<testing::InFlight> claims;
    for (uint32_t i = 0; i < 300; ++i) claims.push_back({i, kHuge, blocks});
    std::string hostile = testing::ControlFile(hash, kHuge, uint64_t{kHuge} * 300,
                                               std::string(38, '\0'), claims, 1000000);
    hostile.resize(kControlFileReadLimit);
    return hostile;
}

std::string MillionPieceControlFile() {
    std::string bitfield(131072, '\xaa');
    std::vector<testing::InFlight> inFlight;
    for (uint32_t i = 0; i < 200; ++i)
        inFlight.push_back({2 * i + 1, 1u << 20, std::string(8, '\xf0')});
    return testing::ControlFile(std::string(20, '\xab'), 1u << 20, uint64_t{1} << 40, bitfield,
                                inFlight);
}

void ControlFileRegion(const std::string& file) {
    CALLGRIND_START_INSTRUMENTATION;
    const ControlFileVerdict verdict = JudgeControlFile(file, false, ControlFileTorrent{});
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!verdict.takes) Fail("the control file was refused: " + verdict.refusal);
}

int RunRegion(const std::vector<std::string>& a) {
    const std::string& what = a[0];
    if (what == "own-listing") {
        OwnListing(a[1], std::stoul(a[2]));
    } else if (what == "read-listing") {
        ReadListingRegion(a[1], a[2], std::stoul(a[3]), std::stoul(a[4]));
    } else if (what == "read-metainfo") {
        ReadMetainfoRegion(a[1], std::stoul(a[2]));
    } else if (what == "file-plan") {
        FilePlanRegion(a[1], std::stoul(a[2]));
    } else if (what == "progress") {
        ProgressRegion();
    } else if (what == "control-file-hostile") {
        ControlFileRegion(HostileControlFile());
    } else if (what == "control-file-million") {
        ControlFileRegion(MillionPieceControlFile());
    } else {
        Fail("no region " + what);
    }
    return 0;
}

// ---- The driver ----

// The functions through which the program takes a listing from the pipe to the window model:
// the bytes taken off the pipe as they come, each drain decoded onto the job's listing text,
// the torrent's own bytes read (while the tool lists), and the listing read, checked and
// planned (ReadListed, on a thread of its own) and shown (ShowRead). None of them calls another
// of them, so each call is counted whole, once.
const char* const kOwnListingFunctions[] = {
    "quarvel::OutputPump::Pull()",        "quarvel::OutputPump::DrainOnto*",
    "quarvel::ReadTorrentFile*",
    "quarvel::TorrentJob::ShowListing()", "quarvel::TorrentJob::ReadListed*",
    "quarvel::TorrentJob::ShowRead*",
};

// The instructions callgrind counted (its "totals:" line) in a run of argv under it.
uint64_t Instructions(const fs::path& dir, const std::string& name,
                      const std::vector<std::string>& options,
                      const std::vector<std::string>& argv) {
    const fs::path out = dir / (name + ".callgrind");
    std::vector<std::string> command{"valgrind", "--tool=callgrind", "-q",
                                     "--callgrind-out-file=" + out.string()};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), argv.begin(), argv.end());
    const auto start = bench::Clock::now();
    const testing::Captured run = testing::RunCapture(command, (dir / (name + ".log")).string());
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "%s", testing::ReadFile(dir / (name + ".log")).c_str());
        Fail(name + ": the run under callgrind failed");
    }
    std::ifstream file(out);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("totals:", 0) == 0) {
            std::fprintf(stderr, "%s: %.1f s under callgrind\n", name.c_str(), seconds);
            return std::stoull(line.substr(7));
        }
    }
    Fail(name + ": callgrind wrote no totals");
}

// A region of this program, instrumented only while it runs.
uint64_t Region(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {fs::read_symlink("/proc/self/exe").string(), "--region"});
    return Instructions(dir, name, {"--instr-atstart=no"}, args);
}

void Print(const std::string& name, uint64_t instructions) {
    std::printf("%s: %llu\n", name.c_str(), static_cast<unsigned long long>(instructions));
}

void PrintPer(const std::string& name, uint64_t instructions, double per, const char* unit) {
    std::printf("%s_per_%s: %.0f\n", name.c_str(), unit, static_cast<double>(instructions) / per);
}

struct Listed {
    fs::path torrent, listing;
    std::size_t bytes = 0;
};

Listed ListTorrent(const fs::path& torrent) {
    std::string bytes;
    bench::ToolListing(torrent, &bytes);
    Listed listed{torrent, fs::path(torrent).replace_extension(".listing"), bytes.size()};
    testing::WriteFile(listed.listing, bytes);
    return listed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--region")
        return RunRegion(std::vector<std::string>(argv + 2, argv + argc));

    const fs::path dir =
        fs::temp_directory_path() / ("quarvel-instructions-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto start = bench::Clock::now();
    const std::vector<int> counts{10000, 100000};
    std::vector<Listed> many;
    for (int files : counts) many.push_back(ListTorrent(bench::MakeManyFileTorrent(dir, files)));
    const bench::CraftedTorrent crafted = bench::CraftedLayout();
    testing::WriteFile(dir / "crafted.torrent", testing::MakeTorrent(crafted.layout));
    const Listed adversarial = ListTorrent(dir / "crafted.torrent");

    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string k = std::to_string(counts[i] / 1000) + "k";
        const std::string files = std::to_string(counts[i]);
        const Listed& m = many[i];
        const uint64_t read =
            Region(dir, "read_listing_" + k,
                   {"read-listing", m.listing.string(), m.torrent.string(), files, "0"});
        Print("read_listing_" + k + "_instr", read);
        PrintPer("read_listing_" + k + "_instr", read, counts[i], "file");

        std::vector<std::string> own{"--collect-atstart=no"};
        for (const char* f : kOwnListingFunctions)
            own.push_back(std::string("--toggle-collect=") + f);
        const uint64_t program =
            Instructions(dir, "listing_" + k + "_own", own,
                         {fs::read_symlink("/proc/self/exe").string(), "--region", "own-listing",
                          m.torrent.string(), files});
        const uint64_t tool =
            Instructions(dir, "tool_listing_" + k, {}, {QUARVEL_ARIA2C, m.torrent.string(), "-S"});
        Print("listing_" + k + "_own_instr", program);
        Print("tool_listing_" + k + "_instr", tool);
        std::printf("listing_%s_own_over_tool_instr: %.4f\n", k.c_str(),
                    static_cast<double>(program) / static_cast<double>(tool));
        std::printf("listing_%s_bytes: %zu\n", k.c_str(), m.bytes);
    }
    const Listed& large = many.back();
    const uint64_t metainfo =
        Region(dir, "read_metainfo_100k", {"read-metainfo", large.torrent.string(), "100000"});
    Print("read_metainfo_100k_instr", metainfo);
    PrintPer("read_metainfo_100k_instr", metainfo, 100000, "file");
    const uint64_t plan =
        Region(dir, "file_plan_100k", {"file-plan", large.torrent.string(), "100000"});
    Print("file_plan_100k_instr", plan);
    PrintPer("file_plan_100k_instr", plan, 100000, "file");

    const uint64_t crafty =
        Region(dir, "read_listing_adversarial",
               {"read-listing", adversarial.listing.string(), adversarial.torrent.string(), "1",
                std::to_string(crafted.trackers)});
    Print("read_listing_adversarial_instr", crafty);
    PrintPer("read_listing_adversarial_instr", crafty, adversarial.bytes / 1e6, "mb");
    std::printf("listing_adversarial_bytes: %zu\n", adversarial.bytes);

    const uint64_t progress = Region(dir, "progress_4mib", {"progress"});
    Print("progress_4mib_instr", progress);
    PrintPer("progress_4mib_instr", progress, (4u << 20) / 1e6, "mb");

    const uint64_t hostile = Region(dir, "control_file_8mb_hostile", {"control-file-hostile"});
    Print("control_file_8mb_hostile_instr", hostile);
    PrintPer("control_file_8mb_hostile_instr", hostile, kControlFileReadLimit / 1e6, "mb");
    const uint64_t million = Region(dir, "control_file_million_pieces", {"control-file-million"});
    Print("control_file_million_pieces_instr", million);

    std::fprintf(stderr, "instruction figures: %.0f s in all\n",
                 bench::Seconds(bench::Clock::now() - start));
    if (!std::getenv("QUARVEL_KEEP_BENCH")) fs::remove_all(dir);
    return 0;
}
