// The window never freezes: the real Qt window (offscreen) opens a 100,000-file torrent, has the
// real tool list it, downloads it from a real seeding tool found through a local tracker and
// sees it complete, while a timer of 1 ms on the window's thread notes every turn of the
// event loop. The longest gap between two turns is the longest the window could not answer,
// printed as window_longest_stall_ms (median, min and max of the runs), with the step it fell in.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/QtBenchWindow.h"
#include "support/Swarm.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using namespace quarvel;

namespace {

constexpr int kFiles = 100000;
constexpr int kRuns = 3;

// Notes the longest gap between two turns of the event loop, and the step it fell in.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        clock_.start();
        timer_.start();
    }
    void Step(const char* name) {
        Turn();
        step_ = name;
    }
    void Turn() {
        const qint64 now = clock_.nsecsElapsed();
        if (last_ >= 0) {
            qint64& worst = byStep_[step_];
            worst = std::max(worst, now - last_);
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestStep_ = step_;
            }
        }
        last_ = now;
    }
    // Each step's longest gap, in milliseconds.
    std::string ByStep() const {
        std::string text;
        for (const auto& [step, ns] : byStep_)
            text += (text.empty() ? "" : ", ") + step + " " + std::to_string(ns / 1000000);
        return text;
    }
    double LongestMs() const { return longest_ / 1e6; }
    const std::string& LongestStep() const { return longestStep_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1, longest_ = 0;
    std::map<std::string, qint64> byStep_;
    std::string step_ = "start", longestStep_;
};

template <typename Done>
bool RunUntil(Done done, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Run {
    double longestMs = 0;
    std::string step, byStep;
};

Run OneRun(const fs::path& dir, const fs::path& torrent, const fs::path& out) {
    bench::QtBenchWindow window(dir, torrent);
    TOpenForm& form = window.form;
    StallProbe probe;
    probe.Step("open and list");
    form.FileButtonClick();
    if (!RunUntil([&] { return !form.Timer.enabled && form.Memo2.lines.size() == kFiles; }, 300)) {
        std::fprintf(stderr, "listing failed: %zu files shown\n", form.Memo2.lines.size());
        std::exit(1);
    }
    probe.Step("shown");
    RunUntil([] { return false; }, 1);
    form.Model.SetText(form.FolderEdit, Utf8ToUtf16(out.string()));
    probe.Step("download pressed");
    form.DownloadButtonClick();
    probe.Step("downloading");
    const auto complete = [&] {
        return form.Model.display.title.find(u"Complete") != std::u16string::npos;
    };
    // The tool's configuration here ends a finished download's run instead of seeding.
    bool told = false;
    const auto ended = [&] {
        if (!told && complete()) {
            told = true;
            probe.Step("told complete");
        }
        return !form.Timer.enabled;
    };
    if (!RunUntil(ended, 600) || !complete()) {
        std::fprintf(stderr, "download failed: %s\n", testing::U8(form.Model.display.title).c_str());
        std::exit(1);
    }
    probe.Step("complete");
    RunUntil([] { return false; }, 1);
    probe.Step("end");
    form.FormDestroy();
    return {probe.LongestMs(), probe.LongestStep(), probe.ByStep()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::ProgramFolder folder;
    folder.PutTool(testing::RealTool());
    const fs::path dir = folder.dir;

    testing::TorrentLayout layout = testing::ManyFileLayout(kFiles);
    const fs::path content = dir / "seed";
    testing::WriteContent(layout, content);
    const std::string hash = testing::InfoHashHex(layout);
    testing::LocalTracker tracker(dir / "tracker", {hash});
    layout.trackerTiers = {{tracker.AnnounceUrl()}};
    const fs::path torrent = dir / "many.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    testing::Seeder seeder(torrent, content, dir / "seeder.log");
    tracker.NamePeers({seeder.Port()});

    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path out = dir / ("out-" + std::to_string(i));
        runs.push_back(OneRun(dir, torrent, out));
        std::error_code ignored;
        fs::remove_all(out, ignored);
        std::printf("window_stall_run_%d_ms: %.1f (%s; each step's longest: %s)\n", i + 1,
                    runs.back().longestMs, runs.back().step.c_str(), runs.back().byStep.c_str());
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.longestMs < b.longestMs; });
    std::printf("window_longest_stall_ms: %.1f\nwindow_longest_stall_ms_min: %.1f\n"
                "window_longest_stall_ms_max: %.1f\nwindow_longest_stall_step: %s\n",
                runs[runs.size() / 2].longestMs, runs.front().longestMs, runs.back().longestMs,
                runs.back().step.c_str());
    return 0;
}
