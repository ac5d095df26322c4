// Times a whole listing through the real Qt window, offscreen: from Browse until the window has
// painted the details, the file list included, against the tool alone printing the same listing
// into a pipe, in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench/BenchInputs.h"
#include "bench/BenchTiming.h"
#include "bench/QtBenchWindow.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace quarvel;

namespace {

double WindowListing(const fs::path& dir, const fs::path& torrent, std::size_t expectedFiles) {
    bench::QtBenchWindow window(dir, torrent);
    TOpenForm& form = window.form;
    auto start = Clock::now();
    form.FileButtonClick();
    while (form.Timer.enabled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.view.grab();  // the window painted, the lists included
    double seconds = Seconds(Clock::now() - start);
    if (form.Memo2.lines.size() != expectedFiles) {
        std::fprintf(stderr, "listing failed: %zu files shown\n", form.Memo2.lines.size());
        std::exit(1);
    }
    form.FormDestroy();
    return seconds;
}

bench::PairedRatio Ratio(const fs::path& dir, int files) {
    const fs::path torrent = bench::MakeManyFileTorrent(dir, files);
    bench::PairedRatio r = bench::MeasurePairs(
        bench::RatioName("window_listing", files), [&] { return bench::ToolListing(torrent); },
        [&] {
            return bench::NumberFromOwnProcess(
                {"--time", dir.string(), torrent.string(), std::to_string(files)});
        },
        bench::kListingPairs);
    std::printf("window_listing_%dk_s: %.3f\nwindow_listing_%dk_tool_s: %.3f\n", files / 1000,
                r.programSeconds, files / 1000, r.toolSeconds);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--time") {
        // Must come before the QApplication, which picks its platform plugin when constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        std::printf("%.6f\n", WindowListing(argv[2], argv[3], std::stoul(argv[4])));
        return 0;
    }
    fs::path dir = fs::temp_directory_path() / ("quarvel-window-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The timed processes get this directory as their system folder, so the tool's home and link
    // must exist before the first pair.
    testing::PrepareToolHome(dir);
    fs::create_symlink(QUARVEL_ARIA2C, dir / "aria2c");
    const bench::PairedRatio small = Ratio(dir, 10000);
    const bench::PairedRatio large = Ratio(dir, 100000);
    bench::PrintRatio(bench::RatioName("window_listing", 10000), small);
    bench::PrintRatio(bench::RatioName("window_listing", 100000), large);
    // Removes the aria2c link itself, not the tool it points to.
    fs::remove_all(dir);
    return 0;
}
