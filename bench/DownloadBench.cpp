// Downloads through the window's own code (real 100 ms ticks) against the tool alone with the
// same arguments, from a web seed on 127.0.0.1, in the same run; and what a pause costs.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/BenchTiming.h"
#include "support/FormFixture.h"
#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace std::chrono_literals;
using namespace quarvel;

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Payload(std::size_t size) {
    std::string bytes(size, '\0');
    uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&bytes[i], &x, 8);
    }
    return bytes;
}

struct Published {
    fs::path torrent;
    testing::TorrentLayout layout;
};

Published Publish(const fs::path& dir, testing::SeedServer& server, const std::string& name,
                  std::size_t size) {
    Published p;
    p.layout.name = name;
    p.layout.singleFile = true;
    p.layout.pieceLength = 1 << 20;
    p.layout.files = {{name, Payload(size)}};
    testing::WriteContent(p.layout, dir / "source");
    p.layout.urlList = {server.Url(name)};
    p.layout.files[0].content.clear();  // the hashes are taken; the bytes live on disk now
    p.torrent = dir / (name + ".torrent");
    testing::TorrentLayout withContent = p.layout;
    withContent.files[0].content = testing::ReadFile(dir / "source" / name);
    testing::WriteFile(p.torrent, testing::MakeTorrent(withContent));
    return p;
}

// Starts a download run in the window; the caller runs the loop.
void StartWindowDownload(testing::FormFixture& f, const fs::path& torrent, const fs::path& folder) {
    f.form->Job.TorrentPath = Utf8ToUtf16(torrent.string());
    f.form->Model.SetText(f.form->FolderEdit, Utf8ToUtf16(folder.string()));
    f.form->DownloadButtonClick();
}

}  // namespace

int main() {
    testing::FormFixture f;  // the program's folder with the real tool, and the tool's HOME
    f.UseRealTool();
    testing::SeedServer server(f.dir / "source");
    Published big = Publish(f.dir, server, "big.bin", 200u * 1000 * 1000);

    // Pairs back to back, the order alternating: the machine is shared, and both sides should
    // see the same disk cache and the same neighbours.
    std::vector<double> cpuPercents;
    const bench::PairedRatio r = bench::MeasurePairs(
        "download_ratio",
        [&] {
            fs::remove_all(f.dir / "alone");
            auto t0 = Clock::now();
            testing::RunCapture(
                {QUARVEL_ARIA2C, big.torrent.string(), "-c", "--file-allocation=none",
                 "--allow-overwrite=true", "--dir=" + (f.dir / "alone").string()},
                (f.dir / "alone.log").string());
            return Seconds(Clock::now() - t0);
        },
        [&] {
            fs::remove_all(f.dir / "window");
            double cpu0 = ThreadCpuSeconds();
            auto t1 = Clock::now();
            StartWindowDownload(f, big.torrent, f.dir / "window");
            if (!f.RunToEnd(5min) ||
                fs::file_size(f.dir / "window" / "big.bin") != 200u * 1000 * 1000) {
                std::fprintf(stderr, "window download failed\n");
                std::exit(1);
            }
            double wall = Seconds(Clock::now() - t1);
            cpuPercents.push_back(100.0 * (ThreadCpuSeconds() - cpu0) / wall);
            return wall;
        });
    std::printf("download_window_s: %.3f\ndownload_tool_s: %.3f\n", r.programSeconds,
                r.toolSeconds);
    bench::PrintRatio("download_ratio", r);
    cpuPercents.erase(cpuPercents.begin());  // the unmeasured pair's
    std::sort(cpuPercents.begin(), cpuPercents.end());
    std::printf("download_cpu_percent: %.2f\n", cpuPercents[cpuPercents.size() / 2]);

    // Pause midway, then resume: of the bytes on disk at the pause, how many come again.
    const std::size_t size = 40u * 1000 * 1000;
    Published paused = Publish(f.dir, server, "paused.bin", size);
    fs::path folder = f.dir / "paused";
    server.SetRate(20u * 1000 * 1000);
    server.ResetServedBytes();
    f.form->Job.ResetJob();  // a new torrent: the bar starts again from 0
    StartWindowDownload(f, paused.torrent, folder);
    f.desktop.RunUntil([&] { return f.form->ProgressBar.position >= 30 || !f.Running(); }, 2min);
    pid_t tool = f.ToolPid();
    f.form->DownloadButtonClick();  // Pause
    f.desktop.RunUntil([&] { return !f.Running() && !testing::ProcessAlive(tool); }, 1min);
    struct stat st {};
    stat((folder / "paused.bin").c_str(), &st);
    const uint64_t servedBefore = server.ServedBytes();
    const uint64_t onDisk =
        std::min<uint64_t>(static_cast<uint64_t>(st.st_blocks) * 512, servedBefore);
    server.SetRate(0);
    server.ResetServedBytes();
    f.form->DownloadButtonClick();  // resume
    f.RunToEnd(5min);
    const uint64_t servedAfter = server.ServedBytes();
    const uint64_t stillNeeded = size - onDisk;
    const double refetched =
        servedAfter > stillNeeded ? static_cast<double>(servedAfter - stillNeeded) : 0.0;
    std::printf(
        "pause_served_before_mb: %.1f\npause_on_disk_mb: %.1f\npause_resume_served_after_mb: "
        "%.1f\n",
        servedBefore / 1e6, onDisk / 1e6, servedAfter / 1e6);
    std::printf("pause_resume_refetch_percent: %.2f\n",
                onDisk > 0 ? 100.0 * refetched / static_cast<double>(onDisk) : 100.0);

    // A finished download paused while it seeds, then started again into the same folder: what
    // is fetched again, as a share of the content. The tool seeds on here, as for a user.
    testing::WriteFile(f.dir / fs::path(kToolConfigName),
                       "enable-dht=false\nenable-dht6=false\nbt-enable-lpd=false\n"
                       "enable-peer-exchange=false\nsummary-interval=0\n");
    const std::size_t seededSize = 50u * 1000 * 1000;
    Published seeded = Publish(f.dir, server, "seeded.bin", seededSize);
    f.form->Job.ResetJob();
    auto seedThenPause = [&] {
        f.desktop.RunUntil([&] { return f.form->ProgressBar.position >= 100 || !f.Running(); },
                           5min);
        pid_t seeding = f.ToolPid();
        if (f.Running()) f.form->DownloadButtonClick();  // Pause while seeding
        f.desktop.RunUntil([&] { return !f.Running() && !testing::ProcessAlive(seeding); }, 1min);
    };
    f.form->Model.SetText(f.form->Edit1, u"seeded.bin");  // the name the listing shows
    StartWindowDownload(f, seeded.torrent, f.dir / "seeded");
    seedThenPause();
    server.ResetServedBytes();
    StartWindowDownload(f, seeded.torrent, f.dir / "seeded");
    seedThenPause();
    std::printf("seeding_pause_resume_refetch_percent: %.2f\n",
                100.0 * static_cast<double>(server.ServedBytes()) / seededSize);
    return 0;
}
