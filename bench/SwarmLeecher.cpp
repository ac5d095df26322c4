// The program's side of the swarm benchmark (scripts/bench-swarm): the job itself, with a seat
// that has no window and the benchmarks' event loop, opens a torrent and presses Download, so
// that the tool runs with exactly the program's own download arguments and the user's profile
// as HOME gives it. The driver reads what it prints and stops it; the figures (bytes on disk,
// the link's counters, CPU and memory) are taken by the driver, the same way for every client.
//
//   swarm_leecher PROGRAM_FOLDER TORRENT OUTPUT_FOLDER
//
// Standard output, one line each, times on CLOCK_MONOTONIC in seconds:
//   tool_pid: PID         a download run's tool has started (again after a restart)
//   added: T              Download was pressed
//   peers: N              the tool's readout names N connections (at each change)
//   done: T               the job calls the download complete (seeding, or the run ended so)
//   failed: T             the job calls it failed; the boxes it showed go to standard error
// A line or the end of standard input stops it: Pause, and the tool's end awaited.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/TorrentJob.h"
#include "output/Paths.h"
#include "output/Text.h"
#include "support/ListingKeys.h"
#include "support/LoopDesktop.h"
#include "support/ProgramFolder.h"
#include "support/RecordingSeat.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quarvel;

namespace {

double Monotonic() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Stamp(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t);
    return text;
}

// This process's children, as the kernel lists them for each of its threads.
std::set<long> Children() {
    std::set<long> pids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        long pid;
        while (in >> pid) pids.insert(pid);
    }
    return pids;
}

// The real system, which also tells the driver which process a download's tool is and what its
// readouts say of its connections. Nothing it passes on is changed.
class WatchedSystem : public testing::TestSystem {
  public:
    ProcessHandle StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                               bool lineByLine) override {
        const std::set<long> before = Children();
        const ProcessHandle process = TestSystem::StartProcess(arguments, outputFd, lineByLine);
        bool download = false;
        std::string shown;
        for (const auto& a : arguments) {
            download |= a.rfind(u"--dir=", 0) == 0;
            shown += " " + Utf16ToUtf8(a);
        }
        if (!download) return process;
        std::fprintf(stderr, "tool run:%s\n", shown.c_str());
        for (long pid : Children()) {
            if (!before.count(pid)) Say("tool_pid: " + std::to_string(pid));
        }
        return process;
    }

    ReadResult Read(int fd, char* buffer, std::size_t size) override {
        const ReadResult r = TestSystem::Read(fd, buffer, size);
        for (std::size_t i = 0; i < r.bytes; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\r') {
                ReadLine();
                line_.clear();
            } else if (line_.size() < 4096) {
                line_ += c;
            }
        }
        return r;
    }

  private:
    // A readout: "[#2089b0 1.2MiB/24MiB(5%) CN:3 DL:1.1MiB ETA:20s]".
    void ReadLine() {
        if (line_.rfind("[#", 0) != 0) return;
        const std::size_t at = line_.find(" CN:");
        if (at == std::string::npos) return;
        const int connections = std::atoi(line_.c_str() + at + 4);
        if (connections == connections_) return;
        connections_ = connections;
        Say("peers: " + std::to_string(connections));
    }

    std::string line_;
    int connections_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: swarm_leecher PROGRAM_FOLDER TORRENT OUTPUT_FOLDER\n");
        return 2;
    }
    WatchedSystem system;
    system.folder = fs::path(argv[1]).u16string() + kPathDelimiter;
    testing::LoopDesktop desktop;
    testing::RecordingSeat seat{desktop};
    TorrentJob job{seat, desktop, system, testing::ListingKeys()};
    seat.tick = [&] { job.Tick(); };
    job.Create();

    job.OpenTorrent(fs::path(argv[2]).u16string());
    if (!desktop.RunUntil([&] { return !seat.timer; }, 60s) || job.Phase() != JobPhase::Shown) {
        std::fprintf(stderr, "the torrent could not be listed\n");
        return 1;
    }

    bool stop = false;
    desktop.Watch(0, [&] {
        char buffer[256];
        if (read(0, buffer, sizeof buffer) >= 0) stop = true;  // a line, or the end
        desktop.Unwatch(0);
    });
    seat.typedFolder = fs::path(argv[3]).u16string();
    Say("added: " + Stamp(Monotonic()));
    job.PressDownload();

    bool told = false;
    std::size_t boxesTold = 0;
    desktop.RunUntil(
        [&] {
            const JobPhase phase = job.Phase();
            if (!told && (phase == JobPhase::Seeding || phase == JobPhase::Complete)) {
                told = true;
                Say("done: " + Stamp(Monotonic()));
            }
            if (!told && phase == JobPhase::Failed) {
                told = true;
                Say("failed: " + Stamp(Monotonic()));
            }
            for (; boxesTold < seat.boxes.size(); ++boxesTold)
                std::fprintf(stderr, "box: %s\n",
                             Utf16ToUtf8(seat.boxes[boxesTold].second).c_str());
            return stop;
        },
        std::chrono::hours(2));

    if (seat.pause) job.PressDownload();  // Pause
    desktop.RunUntil([&] { return !seat.timer; }, 10s);
    job.Destroy();  // waits for the tool's end
    return 0;
}
