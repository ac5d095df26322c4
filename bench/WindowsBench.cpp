// The Windows figures, run under Windows or Wine: a listing and a download through the window's
// code and the Win32 system, each against aria2c.exe alone in the same run, the listing again
// through the real Win32 window, what a pause costs, and the window's longest stall while a
// 100,000-file torrent opens, lists, downloads and completes. Prints "name: value" lines. The
// window needs a display.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// clang-format off: after windows.h
#include <commctrl.h>
// clang-format on

#include "OpenForms.h"
#include "bench/BenchTiming.h"
#include "platform/win32/system/Win32System.h"
#include "platform/win32/window/Win32Desktop.h"
#include "platform/win32/window/Win32FormView.h"
#include "support/LoopDesktop.h"
#include "support/SeedServer.h"
#include "support/Swarm.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace fs = std::filesystem;
using quarvel::bench::Clock;
using quarvel::bench::Seconds;
using namespace std::chrono_literals;
using namespace quarvel;

namespace {

// The listings under Wine run on one CPU (scripts/bench): on both, the medians of seven pairs
// stood 3.2% apart between runs, each pair's ratio higher when the machine was slower (about
// 1.02 at 13 s a side, 1.06 at 17 s); on one, two runs agreed within 1.2%. With five rounds the
// window's code stood 3.5% apart between two runs (one round's ratio ranged over 11%): nine
// rounds, each the tool and both programs, about 20 s on a fast machine and a minute on a slow one.
constexpr int kWineListingRounds = 9;
// Under Wine one download pair's ratio ranged from 0.93 to 1.12, and the medians of five or
// nine pairs of 200 MB stood 4-5% apart between runs; fifteen pairs of 100 MB (about four
// seconds a side, two of them Wine's start) stayed within 3%, in about the time nine pairs of
// 200 MB take.
constexpr int kWineDownloadPairs = 15;
constexpr std::size_t kWineDownloadBytes = 100u * 1000 * 1000;

class BenchSystem : public Win32System {
  public:
    std::u16string folder;
    std::u16string ExecutableFolder() override { return folder; }
};

struct Window {
    explicit Window(const fs::path& dir) {
        system.folder = dir.u16string() + u"\\";
        form = std::make_unique<TOpenForm>(desktop, system);
        form->FormCreate();
    }
    ~Window() { form->FormDestroy(); }
    bool RunToEnd(std::chrono::milliseconds limit) {
        return desktop.RunUntil([this] { return !form->Timer.enabled; }, limit);
    }
    BenchSystem system;
    testing::LoopDesktop desktop;
    std::unique_ptr<TOpenForm> form;
};

// aria2c.exe alone, its output into a file; seconds until it has exited.
double ToolAlone(const fs::path& tool, const std::wstring& arguments, const fs::path& out) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE file = CreateFileW(out.wstring().c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + tool.wstring() + L"\" " + arguments;
    auto start = Clock::now();
    if (!CreateProcessW(tool.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "cannot start the tool\n");
        std::exit(1);
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    double seconds = Seconds(Clock::now() - start);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(file);
    return seconds;
}

// aria2c.exe alone, its output into a pipe emptied as it comes, as the program reads it. Under
// Wine a listing into a pipe takes about three times as long as into a file, and into a file its
// time wandered from 4.2 to 6.3 s within one run: the listing ratios are taken over this.
double ToolAloneToPipe(const fs::path& tool, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 20);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + tool.wstring() + L"\" " + arguments;
    auto start = Clock::now();
    if (!CreateProcessW(tool.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        std::fprintf(stderr, "cannot start the tool\n");
        std::exit(1);
    }
    CloseHandle(writeEnd);
    std::vector<char> buffer(1 << 20);
    DWORD got = 0;
    while (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got > 0) {
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    double seconds = Seconds(Clock::now() - start);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(readEnd);
    return seconds;
}

std::wstring Quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

// The 100,000-file listing, Browse to details shown, through the window's code and through the
// real Win32 window, against the tool alone writing to a pipe emptied as it comes; rounds of the
// three, the order alternating.
void Listings(const fs::path& dir) {
    const fs::path torrent = dir / "many.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(testing::ManyFileLayout(100000)));
    const auto [model, window] = bench::MeasureRounds(
        "windows_listing_100k",
        [&] { return ToolAloneToPipe(dir / "aria2c.exe", Quoted(torrent) + L" -S"); },
        [&] {
            Window w(dir);
            w.desktop.fileAnswers.push_back(torrent.u16string());
            auto start = Clock::now();
            w.form->FileButtonClick();
            if (!w.RunToEnd(5min) || w.form->Memo2.lines.size() != 100000) {
                std::fprintf(stderr, "listing failed\n");
                std::exit(1);
            }
            return Seconds(Clock::now() - start);
        },
        [&] {
            // From the torrent chosen to the details painted.
            BenchSystem system;
            system.folder = dir.u16string() + u"\\";
            Win32Desktop desktop;
            TOpenForm form(desktop, system);
            Win32FormView view(form.Model);
            desktop.SetWindow(view.Window());
            form.FormCreate();
            ShowWindow(view.Window(), SW_SHOWNORMAL);
            UpdateWindow(view.Window());
            desktop.RunUntil([] { return false; }, 300ms);
            auto start = Clock::now();
            form.Job.OpenTorrent(torrent.u16string());  // what Browse does with the file chosen
            bool done = desktop.RunUntil([&] { return !form.Timer.enabled; }, 5min);
            RedrawWindow(view.Window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            double seconds = Seconds(Clock::now() - start);
            if (!done || SendMessageW(view.Handle("Memo2"), LVM_GETITEMCOUNT, 0, 0) != 100000) {
                std::fprintf(stderr, "listing through the window failed\n");
                std::exit(1);
            }
            form.FormDestroy();
            return seconds;
        },
        kWineListingRounds);
    std::printf("windows_listing_100k_window_s: %.3f\nwindows_listing_100k_tool_s: %.3f\n",
                model.programSeconds, model.toolSeconds);
    bench::PrintRatio("windows_listing_100k_ratio", model);
    std::printf("windows_window_listing_100k_s: %.3f\nwindows_window_listing_100k_tool_s: %.3f\n",
                window.programSeconds, window.toolSeconds);
    bench::PrintRatio("windows_window_listing_100k_ratio", window);
}

// Downloads from a web seed on 127.0.0.1, and what a pause costs.
void Downloads(const fs::path& dir) {
    testing::SeedServer server(dir / "source");
    auto publish = [&](const std::string& name, std::size_t size) {
        testing::TorrentLayout layout = testing::SingleFileLayout(name, size);
        layout.pieceLength = 1 << 20;
        fs::path torrent = dir / (name + ".torrent");
        testing::PublishWebSeed(server, layout, torrent);
        return torrent;
    };

    // Download: 100 MB from a web seed on 127.0.0.1; pairs, the order alternating.
    {
        fs::path torrent = publish("big.bin", kWineDownloadBytes);
        const bench::PairedRatio r = bench::MeasurePairs(
            "windows_download_ratio",
            [&] {
                fs::remove_all(dir / "alone");
                return ToolAlone(dir / "aria2c.exe",
                                 Quoted(torrent) +
                                     L" -c --file-allocation=none --allow-overwrite=true --dir=" +
                                     Quoted(dir / "alone"),
                                 dir / "d.txt");
            },
            [&] {
                fs::remove_all(dir / "window");
                Window w(dir);
                w.form->Job.TorrentPath = torrent.u16string();
                w.form->Model.SetText(w.form->FolderEdit, (dir / "window").u16string());
                auto start = Clock::now();
                w.form->DownloadButtonClick();
                if (!w.RunToEnd(10min) ||
                    fs::file_size(dir / "window" / "big.bin") != kWineDownloadBytes) {
                    std::fprintf(stderr, "download failed\n");
                    std::exit(1);
                }
                return Seconds(Clock::now() - start);
            },
            kWineDownloadPairs);
        std::printf("windows_download_window_s: %.3f\nwindows_download_tool_s: %.3f\n",
                    r.programSeconds, r.toolSeconds);
        bench::PrintRatio("windows_download_ratio", r);
    }

    // Pause midway, then resume: of the bytes on disk at the pause, how many come again.
    {
        const std::size_t size = 40u * 1000 * 1000;
        fs::path torrent = publish("paused.bin", size);
        Window w(dir);
        w.form->Job.TorrentPath = torrent.u16string();
        w.form->Model.SetText(w.form->FolderEdit, (dir / "paused").u16string());
        server.SetRate(20u * 1000 * 1000);
        server.ResetServedBytes();
        w.form->DownloadButtonClick();
        w.desktop.RunUntil([&] { return w.form->ProgressBar.position >= 30; }, 2min);
        w.form->DownloadButtonClick();  // Pause
        ProcessHandle stopping = w.form->Job.ToolProcess;
        w.RunToEnd(1min);
        uint32_t code = kStillActive;
        w.desktop.RunUntil(
            [&] { return w.system.ExitCode(stopping, code) && code != kStillActive; }, 1min);
        const uint64_t servedBefore = server.ServedBytes();
        server.SetRate(0);
        server.ResetServedBytes();
        w.form->DownloadButtonClick();  // resume
        w.RunToEnd(5min);
        const uint64_t servedAfter = server.ServedBytes();
        // What arrived before the pause and is fetched again, over the file's size.
        const double refetched =
            servedBefore + servedAfter > size ? double(servedBefore + servedAfter - size) : 0.0;
        std::printf("windows_pause_served_before_mb: %.1f\nwindows_pause_served_after_mb: %.1f\n",
                    servedBefore / 1e6, servedAfter / 1e6);
        std::printf("windows_pause_resume_refetch_percent: %.2f\n", 100.0 * refetched / size);
    }
}

// The real window with the file dialog answered at once.
class AnsweringDesktop : public Win32Desktop {
  public:
    std::u16string answer;
    std::optional<std::u16string> ChooseFile(const FileDialog&) override { return answer; }
};

// The longest the real window could not answer while a 100,000-file torrent is opened, listed,
// downloaded from a seeding aria2c.exe found through a local tracker, and told complete: the
// longest gap between two turns of its message loop (which waits 20 ms at most when idle), as
// window_longest_stall_ms (median, min and max of three runs), with the step it fell in.
// Called for each message the window's thread takes off its queue, in its own loop or in one a
// handler runs (as the job does before it starts the tool): the window answers then, as Qt's
// timer fires in a nested loop.
std::function<void()>* g_messageTaken = nullptr;

LRESULT CALLBACK NoteMessageTaken(int code, WPARAM remove, LPARAM message) {
    if (code >= 0 && remove == PM_REMOVE && g_messageTaken) (*g_messageTaken)();
    return CallNextHookEx(nullptr, code, remove, message);
}

void Stalls(const fs::path& dir, int kFiles) {
    constexpr int kRuns = 3;
    testing::TorrentLayout layout = testing::ManyFileLayout(kFiles);
    const fs::path content = dir / "seed";
    testing::WriteContent(layout, content);
    testing::LocalTracker tracker(dir / "tracker", {testing::InfoHashHex(layout)});
    layout.trackerTiers = {{tracker.AnnounceUrl()}};
    const fs::path torrent = dir / "many.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    // Under Wine its check of 100,000 files takes minutes.
    testing::Seeder seeder(torrent, content, dir / "seeder.log", {}, 600000);
    tracker.NamePeers({seeder.Port()});

    struct Run {
        double longestMs = 0;
        std::string step, byStep;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path out = dir / ("out-" + std::to_string(i));
        BenchSystem system;
        system.folder = dir.u16string() + u"\\";
        AnsweringDesktop desktop;
        desktop.answer = torrent.u16string();
        TOpenForm form(desktop, system);
        Win32FormView view(form.Model);
        desktop.SetWindow(view.Window());
        BindView(view, form);
        form.FormCreate();
        ShowWindow(view.Window(), SW_SHOWNORMAL);
        UpdateWindow(view.Window());
        desktop.RunUntil([] { return false; }, 300ms);

        std::map<std::string, double> byStep;
        std::string step = "open and list";
        Run run;
        auto last = Clock::now();
        const auto turned = [&] {
            const auto now = Clock::now();
            const double ms = Seconds(now - last) * 1000;
            last = now;
            byStep[step] = std::max(byStep[step], ms);
            if (ms > run.longestMs) {
                run.longestMs = ms;
                run.step = step;
            }
        };
        const auto fail = [&](const char* what) {
            std::fprintf(stderr, "%s failed: %s\n", what, testing::U8(form.Model.display.title).c_str());
            std::exit(1);
        };
        std::function<void()> taken = turned;
        g_messageTaken = &taken;
        HHOOK hook =
            SetWindowsHookExW(WH_GETMESSAGE, NoteMessageTaken, nullptr, GetCurrentThreadId());
        SendMessageW(view.Handle("FileButton"), BM_CLICK, 0, 0);
        if (!desktop.RunUntil(
                [&] {
                    turned();
                    return !form.Timer.enabled &&
                           form.Memo2.lines.size() == static_cast<std::size_t>(kFiles);
                },
                5min))
            fail("listing");
        step = "shown";
        desktop.RunUntil([&] { turned(); return false; }, 500ms);
        form.Model.SetText(form.FolderEdit, out.u16string());
        step = "download pressed";
        turned();
        SendMessageW(view.Handle("DownloadButton"), BM_CLICK, 0, 0);
        step = "downloading";
        const auto complete = [&] {
            return form.Model.display.title.find(u"Complete") != std::u16string::npos;
        };
        // The tool's configuration here ends a finished download's run instead of seeding.
        if (!desktop.RunUntil(
                [&] {
                    turned();
                    if (step != "told complete" && complete()) step = "told complete";
                    return !form.Timer.enabled;
                },
                10min) ||
            !complete())
            fail("download");
        step = "complete";
        desktop.RunUntil([&] { turned(); return false; }, 500ms);
        if (hook) UnhookWindowsHookEx(hook);
        g_messageTaken = nullptr;
        form.FormDestroy();
        for (const auto& [name, ms] : byStep)
            run.byStep += (run.byStep.empty() ? "" : ", ") + name + " " + std::to_string(int(ms));
        runs.push_back(run);
        std::error_code ignored;
        fs::remove_all(out, ignored);
        std::printf("windows_window_stall_run_%d_ms: %.1f (%s; each step's longest: %s)\n", i + 1,
                    run.longestMs, run.step.c_str(), run.byStep.c_str());
        std::fflush(stdout);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.longestMs < b.longestMs; });
    std::printf("windows_window_longest_stall_ms: %.1f\nwindows_window_longest_stall_ms_min: %.1f\n"
                "windows_window_longest_stall_ms_max: %.1f\nwindows_window_longest_stall_step: %s\n",
                runs[runs.size() / 2].longestMs, runs.front().longestMs, runs.back().longestMs,
                runs.back().step.c_str());
}

}  // namespace

// What to run: the listings, the downloads, the window's stalls, or all when none is named.
// scripts/bench runs the listings on one CPU and the rest on both, each in a Wine of its own.
int main(int argc, char** argv) {
    // stalls may be given another number of files than 100,000.
    if (argc < 2 || argc > 4) return 2;
    const std::string only = argc >= 3 ? argv[2] : "";
    if (argc == 4 && only != "stalls") return 2;
    if (!only.empty() && only != "listings" && only != "downloads" && only != "stalls") return 2;
    const fs::path tool = argv[1];
    const fs::path dir = fs::temp_directory_path() /
                         ("quarvel-windows-bench-" + std::to_string(GetCurrentProcessId()));
    // Wine reuses small process ids: what a run that was killed left under this name goes first.
    std::error_code left;
    fs::remove_all(dir, left);
    fs::create_directories(dir / "home" / ".aria2");
    fs::copy_file(tool, dir / "aria2c.exe", fs::copy_options::overwrite_existing);
    // The program's runs read its own configuration of the tool; the tool run alone, the user's.
    const std::string config =
        "enable-dht=false\nenable-dht6=false\nbt-enable-lpd=false\n"
        "enable-peer-exchange=false\nsummary-interval=0\nseed-time=0\n";
    testing::WriteFile(dir / fs::path(kToolConfigName), config);
    testing::WriteFile(dir / "home" / ".aria2" / "aria2.conf", config);
    SetEnvironmentVariableW(L"HOME", (dir / "home").wstring().c_str());

    if (only.empty() || only == "listings") Listings(dir);
    if (only.empty() || only == "downloads") Downloads(dir);
    if (only.empty() || only == "stalls") Stalls(dir, argc == 4 ? std::atoi(argv[3]) : 100000);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
