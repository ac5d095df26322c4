// The Windows system layer for real, under Windows or Wine: the overlapped pipe, the tool's
// start and stop, and the real aria2c.exe driven through the window's logic.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "OpenForms.h"
#include "platform/win32/Win32System.h"
#include "tool/CommandLine.h"
#include "support/LoopDesktop.h"
#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "support/WinToolFolder.h"
#include "support/WinWindows.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::U;

// The processes whose parent is the given one and that still run.
// A window's logic in a folder of its own that stands in for the program's folder.
struct Fixture {
    explicit Fixture(const fs::path& tool) : folder(tool), dir(folder.dir) {
        system.folder = folder.ProgramFolder();
        form = std::make_unique<TOpenForm>(desktop, system);
        form->FormCreate();
    }
    ~Fixture() {
        form->FormDestroy();
        form.reset();
        // No tool, and no stand-in of one, is left running after a test.
        desktop.RunUntil([] { return testing::LiveChildProcesses().empty(); }, 10s);
        EXPECT_TRUE(testing::LiveChildProcesses().empty()) << "processes left running";
    }
    fs::path Script(const std::string& name, const std::string& text) {
        return folder.Write(name, text);
    }
    void Browse(const fs::path& file) {
        desktop.fileAnswers.push_back(file.u16string());
        form->FileButtonClick();
    }
    bool RunToEnd(std::chrono::milliseconds limit = 30s) {
        return desktop.RunUntil([this] { return !form->Timer.enabled; }, limit);
    }

    testing::WinToolFolder folder;
    fs::path dir;
    testing::WinTestSystem system;
    testing::LoopDesktop desktop;
    std::unique_ptr<TOpenForm> form;
};

DWORD HandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

TEST(Win32Pipe, TheToolNeverWaitsOnAFullPipeBetweenTicks) {
    Fixture f(QUARVEL_FAKE_TOOL);
    f.desktop.automaticTicks = false;
    // Far more than the pipe holds: the tool can only finish if its output is taken as it comes.
    const std::size_t size = 12u << 20;
    f.Browse(f.Script("big.torrent", "bytes " + std::to_string(size) + "\n"));
    ProcessHandle tool = f.form->Job.ToolProcess;
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            uint32_t code = 0;
            return f.system.ExitCode(tool, code) && code != kStillActive;
        },
        30s));
    f.desktop.automaticTicks = true;
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.form->Job.ListingText.size(), size);
    EXPECT_EQ(f.form->Job.ToolExitCode, 0u);
}

TEST(Win32Pipe, TextIsUtf8AndACharacterSplitBetweenReadsArrivesWhole) {
    Fixture f(QUARVEL_FAKE_TOOL);
    f.Browse(f.Script("utf8.torrent", "trickle Name: Fotos \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89\n"));
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.form->Job.ListingText, U("Name: Fotos été € \xF0\x9F\x8E\x89\n"));
    EXPECT_EQ(f.form->Edit1.text, U("Fotos été € \xF0\x9F\x8E\x89"));
}

TEST(Win32Process, ExitCodesAndManyRunsLeakNoHandle) {
    Fixture f(QUARVEL_FAKE_TOOL);
    fs::path failing = f.Script("failing.torrent", "exit 3\n");
    f.Browse(failing);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Cannot open file \"failing.torrent\".");
    const DWORD handles = HandleCount();
    for (int i = 0; i < 20; ++i) {
        f.Browse(failing);
        ASSERT_TRUE(f.RunToEnd());
    }
    f.form->ReleaseRun();
    EXPECT_LE(HandleCount(), handles);
}

TEST(Win32Process, AToolThatRunsOnIsEndedWithTheRun) {
    Fixture f(QUARVEL_FAKE_TOOL);
    f.Browse(f.Script("wait.torrent", "sleep 600000\n"));
    ProcessHandle tool = f.form->Job.ToolProcess;
    DWORD id = f.system.ProcessId(tool);
    ASSERT_NE(id, 0u);
    f.desktop.RunFor(300ms);
    EXPECT_TRUE(f.form->Timer.enabled);
    // The tool alone: no console is made for it, whose host process could outlive it.
    EXPECT_EQ(testing::LiveChildProcesses(), std::vector<DWORD>{id});
    f.form->FormDestroy();  // the window closes: the tool goes with it
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

// The real aria2c.exe.
TEST(Win32RealTool, ListsATorrentWithNonAsciiNamesAndTrackers) {
    Fixture f(QUARVEL_WINDOWS_ARIA2C);
    testing::TorrentLayout layout;
    layout.name = "Fotos été";
    layout.files = {{"a b.txt", "hello"}, {"dir/ünï €.bin", std::string(300000, 'x')}};
    layout.trackerTiers = {{"http://127.0.0.1:1/announce"},
                           {"http://127.0.0.1:2/announce", "udp://127.0.0.1:3"}};
    layout.comment = "Sommer\n2026";
    layout.pieceLength = 65536;
    fs::path torrent = f.Script("fotos été.torrent", testing::MakeTorrent(layout));
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(f.form->Edit1.text, U("Fotos été"));
    EXPECT_EQ(f.form->Edit7.text, u"multi");
    EXPECT_EQ(f.form->Edit9.text, u"Sommer 2026");
    EXPECT_EQ(f.form->Edit8.text, U(testing::InfoHashHex(layout)));
    EXPECT_EQ(f.form->Memo1.lines,
              (std::vector<std::u16string>{u"http://127.0.0.1:1/announce",
                                           u"http://127.0.0.1:2/announce udp://127.0.0.1:3"}));
    EXPECT_EQ(f.form->Memo2.lines,
              (std::vector<std::u16string>{U("Fotos été/a b.txt - 5Bytes"),
                                           U("Fotos été/dir/ünï €.bin - 292KB")}));
    EXPECT_EQ(f.form->FolderEdit.text, torrent.u16string() + u".download\\");
}

TEST(Win32RealTool, ADamagedTorrentCannotBeOpened) {
    Fixture f(QUARVEL_WINDOWS_ARIA2C);
    f.Browse(f.Script("cut.torrent", "d8:announce"));
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Cannot open file \"cut.torrent\".");
    EXPECT_TRUE(f.form->FolderEdit.text.empty());
}

// A download from a web seed on 127.0.0.1, through the window's logic and the real aria2c.exe.
class Win32Download : public ::testing::Test {
  protected:
    void SetUp() override {
        f = std::make_unique<Fixture>(QUARVEL_WINDOWS_ARIA2C);
        fs::create_directories(f->dir / "source");
        server = std::make_unique<testing::SeedServer>(f->dir / "source");
    }
    void TearDown() override {
        f->form->FormDestroy();
        server.reset();
        f.reset();
    }
    fs::path Publish(std::size_t size) {
        layout.name = "payload.bin";
        layout.singleFile = true;
        layout.pieceLength = 256 * 1024;
        layout.files = {{"payload.bin", testing::RandomBytes(size, 1)}};
        testing::WriteContent(layout, f->dir / "source");
        layout.urlList = {server->Url("payload.bin")};
        return f->Script("payload.torrent", testing::MakeTorrent(layout));
    }
    // Lists the torrent, starts its download and runs until the bar reaches percent.
    void DownloadUntil(const fs::path& torrent, int percent) {
        f->Browse(torrent);
        ASSERT_TRUE(f->RunToEnd());
        f->form->DownloadButtonClick();
        ASSERT_TRUE(f->desktop.RunUntil(
            [&] { return f->form->ProgressBar.position >= percent; }, 60s));
    }
    bool SameContent(const fs::path& file) {
        return fs::exists(file) && testing::ReadFile(file) == layout.files[0].content;
    }

    std::unique_ptr<Fixture> f;
    std::unique_ptr<testing::SeedServer> server;
    testing::TorrentLayout layout;
};

TEST_F(Win32Download, ArrivesWholeWithTheStatusShown) {
    fs::path torrent = Publish(3 * 1024 * 1024);
    server->SetRate(1024 * 1024);
    f->Browse(torrent);
    ASSERT_TRUE(f->RunToEnd());
    TOpenForm& w = *f->form;
    w.DownloadButtonClick();
    ASSERT_EQ(w.DownloadButton.caption, u"Pause");
    bool sizeShown = false;
    ASSERT_TRUE(f->desktop.RunUntil(
        [&] {
            if (w.Edit10.text.find(u"/3.0MB") != std::u16string::npos) sizeShown = true;
            return !w.Timer.enabled;
        },
        60s));
    EXPECT_TRUE(sizeShown);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(w.Edit14.text.size(), 6u);
    EXPECT_TRUE(SameContent(f->dir / "payload.torrent.download" / "payload.bin"));
}

TEST_F(Win32Download, PauseAndResumeGoOnWhereTheyStopped) {
    const std::size_t size = 8 * 1024 * 1024;
    fs::path torrent = Publish(size);
    server->SetRate(2 * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(DownloadUntil(torrent, 25));
    TOpenForm& w = *f->form;
    ProcessHandle tool = w.Job.ToolProcess;
    w.DownloadButtonClick();  // Pause
    ASSERT_TRUE(f->RunToEnd(5s));
    uint32_t code = kStillActive;
    ASSERT_TRUE(f->desktop.RunUntil(
        [&] { return f->system.ExitCode(tool, code) && code != kStillActive; }, 10s));
    EXPECT_EQ(code, 7u);  // stopped by itself, its state saved
    fs::path file = f->dir / "payload.torrent.download" / "payload.bin";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));
    const uint64_t servedBefore = server->ServedBytes();
    EXPECT_LT(servedBefore, size);

    server->SetRate(0);
    w.DownloadButtonClick();  // resume
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !w.Timer.enabled; }, 60s));
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_TRUE(SameContent(file));
    // Only what had not arrived is fetched again, beyond what was in flight at the stop.
    EXPECT_LE(server->ServedBytes(), size + 512 * 1024);
}

TEST_F(Win32Download, ClosingDuringADownloadKeepsItForTheNextWindow) {
    const std::size_t size = 6 * 1024 * 1024;
    fs::path torrent = Publish(size);
    server->SetRate(2 * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(DownloadUntil(torrent, 20));
    DWORD id = f->system.ProcessId(f->form->Job.ToolProcess);
    f->form->FormDestroy();  // the window closes
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    fs::path file = f->dir / "payload.torrent.download" / "payload.bin";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));

    f->form = std::make_unique<TOpenForm>(f->desktop, f->system);
    f->form->FormCreate();
    server->SetRate(0);
    f->Browse(torrent);
    ASSERT_TRUE(f->RunToEnd());
    f->form->DownloadButtonClick();
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !f->form->Timer.enabled; }, 60s));
    EXPECT_TRUE(SameContent(file));
    EXPECT_LE(server->ServedBytes(), size + 512 * 1024);
}

// A program that is killed (Task Manager's End task) loses nothing: the stand-in its tool
// watches ends with it at once, and the tool, seeing that, saves its state and exits by itself;
// a guard ends whatever would still run a grace time later, so nothing runs on unattended. A
// new window goes on from where the killed one was.
TEST_F(Win32Download, AKilledProgramLosesNothingAndLeavesNothingRunning) {
    const std::size_t size = 40 * 1024 * 1024;
    fs::path torrent = Publish(size);
    server->SetRate(10 * 1024 * 1024);
    fs::path out = f->dir / "out";
    fs::path said = f->dir / "runner.out";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output = CreateFileW(said.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inheritable, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION runner{};
    std::u16string commandLine =
        JoinWindowsCommandLine({fs::path(QUARVEL_DOWNLOAD_RUNNER).u16string(),
                                f->dir.u16string() + u"\\", torrent.u16string(), out.u16string()});
    ASSERT_TRUE(CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(commandLine.data()), nullptr,
                               nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                               &runner));
    CloseHandle(output);
    CloseHandle(runner.hThread);
    DWORD tool = 0;
    const bool running = f->desktop.RunUntil(
        [&] {
            if (tool == 0) tool = std::strtoul(testing::ReadFile(said).c_str(), nullptr, 10);
            std::error_code ignored;
            return tool != 0 && fs::file_size(out / "payload.bin", ignored) >= size * 4 / 10;
        },
        60s);
    const std::vector<DWORD> started = testing::LiveChildProcesses(runner.dwProcessId);
    TerminateProcess(runner.hProcess, 9);
    WaitForSingleObject(runner.hProcess, 10000);
    CloseHandle(runner.hProcess);
    ASSERT_TRUE(running);
    // The tool, the stand-in it watches and the guard.
    EXPECT_NE(std::find(started.begin(), started.end(), tool), started.end());
    EXPECT_GE(started.size(), 3u);
    HANDLE toolProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, tool);
    for (DWORD child : started) {
        SCOPED_TRACE(child);
        EXPECT_TRUE(f->desktop.RunUntil(
            [&] {
                HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, child);
                bool ended = !p || WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
                if (p) CloseHandle(p);
                return ended;
            },
            15s));
    }
    // The tool stopped as on a pause (code 7), not killed, and its state is saved.
    DWORD code = 0;
    ASSERT_TRUE(toolProcess && GetExitCodeProcess(toolProcess, &code));
    CloseHandle(toolProcess);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(fs::exists(out / "payload.bin.aria2"));
    const uint64_t servedBefore = server->ServedBytes();
    EXPECT_LT(servedBefore, size);

    server->SetRate(0);
    f->Browse(torrent);
    ASSERT_TRUE(f->RunToEnd());
    TOpenForm& w = *f->form;
    w.Model.SetText(w.FolderEdit, out.u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !w.Timer.enabled; }, 120s));
    EXPECT_TRUE(SameContent(out / "payload.bin"));
    std::printf("[ measured ] %.1f MB served in all for %.1f MB\n",
                server->ServedBytes() / 1048576.0, size / 1048576.0);
    EXPECT_LE(server->ServedBytes(), size + 1024 * 1024);
}

// The web seed goes away mid-download: the title says the run is waiting, and on what; when the
// server comes back on its port, the run goes on by itself within a minute.
TEST_F(Win32Download, AStallIsShownAndASourceThatComesBackIsUsedAgain) {
    const std::size_t size = 24 * 1024 * 1024;
    fs::path torrent = Publish(size);
    server->SetRate(4 * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(DownloadUntil(torrent, 20));
    TOpenForm& w = *f->form;
    const int port = server->Port();
    server.reset();
    ASSERT_TRUE(f->desktop.RunUntil(
        [&] { return w.Model.display.title.rfind(u"Waiting for peers · ", 0) == 0; }, 30s))
        << testing::U8(w.Model.display.title);
    EXPECT_TRUE(w.Timer.enabled);
    server = std::make_unique<testing::SeedServer>(f->dir / "source", port);
    ASSERT_TRUE(f->desktop.RunUntil([&] { return server->ServedBytes() > 0; }, 60s));
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !w.Timer.enabled; }, 60s));
    EXPECT_TRUE(f->desktop.messages.empty());
    EXPECT_TRUE(SameContent(f->dir / "payload.torrent.download" / "payload.bin"));
}

// A full disk: the run ends with the tool's failure, the user is told why, and once space is
// freed Download goes on from what is on disk. The drive is a small tmpfs that the test command
// maps to a drive letter (QUARVEL_SMALL_DRIVE); the test fills all but 4 MB of it, then frees it.
TEST_F(Win32Download, AFullDiskIsReportedAndTheDownloadGoesOnOnceSpaceIsFreed) {
    const wchar_t* drive = _wgetenv(L"QUARVEL_SMALL_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no small drive: the test command maps one where it can mount a tmpfs";
    const fs::path root = drive;
    const fs::path out = root / "out";
    const fs::path filler = root / "filler.bin";
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::remove(filler, ignored);
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(root.wstring().c_str(), &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, 8u << 20);
    {
        HANDLE file = CreateFileW(filler.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<char> block(1 << 20, 'f');
        for (uint64_t left = free.QuadPart - (4u << 20); left > 0;) {
            DWORD want = static_cast<DWORD>(std::min<uint64_t>(left, block.size())), done = 0;
            if (!WriteFile(file, block.data(), want, &done, nullptr) || done == 0) break;
            left -= done;
        }
        CloseHandle(file);
    }
    const std::size_t size = 20 * 1024 * 1024;
    fs::path torrent = Publish(size);
    f->Browse(torrent);
    ASSERT_TRUE(f->RunToEnd());
    TOpenForm& w = *f->form;
    w.Model.SetText(w.FolderEdit, out.u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !w.Timer.enabled; }, 60s));
    ASSERT_EQ(f->desktop.messages.size(), 1u);
    EXPECT_EQ(f->desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_NE(f->desktop.messages[0].text.find(u"not enough disk space"), std::u16string::npos)
        << testing::U8(f->desktop.messages[0].text);
    EXPECT_EQ(w.Edit12.text, u"");
    const std::uintmax_t kept = fs::file_size(out / "payload.bin", ignored);
    EXPECT_GE(kept, 2u * 1024 * 1024);
    // Nothing the run started is left running after it.
    EXPECT_TRUE(f->desktop.RunUntil(
        [] { return testing::LiveChildProcesses().empty(); }, 10s));

    fs::remove(filler);
    f->desktop.messages.clear();
    server->ResetServedBytes();
    w.DownloadButtonClick();
    ASSERT_TRUE(f->desktop.RunUntil([&] { return !w.Timer.enabled; }, 60s));
    EXPECT_TRUE(f->desktop.messages.empty());
    EXPECT_TRUE(SameContent(out / "payload.bin"));
    EXPECT_EQ(w.ProgressBar.position, 100);
    std::printf("[ measured ] %.1f MB on disk at the failure; %.1f MB served after it\n",
                kept / 1048576.0, server->ServedBytes() / 1048576.0);
    EXPECT_LE(server->ServedBytes(), size - kept + 1024 * 1024);
    fs::remove_all(out, ignored);
}

// aria2c.exe seeding a torrent from a folder, until the object goes.
struct WinSeeder {
    WinSeeder(const fs::path& tool, const fs::path& torrent, const fs::path& content, int port) {
        std::vector<std::u16string> args = {
            tool.u16string(), torrent.u16string(), u"--no-conf", u"-V", u"--seed-ratio=0.0",
            u"--enable-dht=false", u"--enable-dht6=false", u"--bt-enable-lpd=false",
            u"--enable-peer-exchange=false", u"--summary-interval=0",
            u"--listen-port=" + U(std::to_string(port)), u"--dir=" + content.u16string()};
        std::u16string line = JoinWindowsCommandLine(args);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                           FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            process = info.hProcess;
        }
    }
    ~WinSeeder() {
        if (!process) return;
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    HANDLE process = nullptr;
};

// The info hash a tracker was sent, from an announce's query, as lower-case hex.
std::string AnnouncedInfoHash(const std::string& target) {
    std::size_t at = target.find("info_hash=");
    if (at == std::string::npos) return {};
    std::string raw;
    for (std::size_t i = at + 10; i < target.size() && target[i] != '&'; ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            raw.push_back(static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            raw.push_back(target[i]);
        }
    }
    return testing::Hex(raw);
}

// Hybrid v1/v2 torrents (libtorrent 2's kind, with empty-string keys in the info dictionary)
// through the real aria2c.exe: the info hash shown is the SHA-1 of the info dictionary's bytes
// as they stand in the file, the tool announces that hash to the tracker, and the content
// arrives from a seeding aria2c.exe that the tracker names.
TEST(Win32Peers, HybridTorrentsFromASeederFoundThroughATracker) {
    for (bool singleFile : {true, false}) {
        SCOPED_TRACE(singleFile ? "single file" : "multi-file");
        Fixture f(QUARVEL_WINDOWS_ARIA2C);
        testing::TorrentLayout layout;
        layout.hybrid = true;
        layout.singleFile = singleFile;
        layout.pieceLength = 256 * 1024;
        layout.name = singleFile ? "hybrid é.bin" : "hybrid folder";
        if (singleFile) {
            layout.files = {{layout.name, testing::RandomBytes(3 * 1024 * 1024 + 1000, 21)}};
        } else {
            layout.files = {{"a é.bin", testing::RandomBytes(2 * 1024 * 1024, 22)},
                            {"b/c.bin", testing::RandomBytes(700 * 1024 + 5, 23)}};
        }
        // A tracker that answers every announce with the one seeder's address.
        fs::create_directories(f.dir / "tracker");
        testing::SeedServer tracker(f.dir / "tracker");
        const int seederPort = testing::FreeLoopbackPort();
        testing::WriteFile(f.dir / "tracker" / "announce", testing::TrackerReply({seederPort}));
        layout.trackerTiers = {{tracker.Url("announce")}};
        const std::string metainfo = testing::MakeTorrent(layout);
        fs::path torrent = f.Script("hybrid.torrent", metainfo);
        fs::path seed = f.dir / "seed";
        testing::WriteContent(layout, seed);
        WinSeeder seeder(QUARVEL_WINDOWS_ARIA2C, torrent, seed, seederPort);
        ASSERT_TRUE(seeder.process);

        const std::string trueHash = testing::Hex(testing::Sha1(testing::InfoBytes(metainfo)));
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
        TOpenForm& w = *f.form;
        EXPECT_EQ(w.Edit8.text, U(trueHash));
        w.DownloadButtonClick();
        ASSERT_TRUE(f.desktop.RunUntil([&] { return !w.Timer.enabled; }, 120s))
            << tracker.Targets().size() << " announces; the status: " << testing::U8(w.Edit10.text)
            << " " << testing::U8(w.Edit12.text) << " " << w.ProgressBar.position;
        EXPECT_TRUE(f.desktop.messages.empty());
        EXPECT_EQ(w.ProgressBar.position, 100);
        const fs::path out = f.dir / "hybrid.torrent.download";
        for (const auto& file : layout.files) {
            fs::path path = singleFile ? out / fs::u8path(layout.name)
                                       : out / fs::u8path(layout.name) / fs::u8path(file.path);
            EXPECT_TRUE(fs::exists(path) && testing::ReadFile(path) == file.content) << file.path;
        }
        // Every announce named the true hash (the seeder's and the downloader's alike).
        std::vector<std::string> announces = tracker.Targets();
        EXPECT_FALSE(announces.empty());
        for (const std::string& a : announces) EXPECT_EQ(AnnouncedInfoHash(a), trueHash) << a;
    }
}

// Magnet links through the window's logic with the real aria2c.exe: the metadata fetched from a
// seeding aria2c.exe that a tracker on this machine names, saved in the Downloads known folder,
// listed and downloaded; the fetch cancelled; and a tracker that knows no peer.
class Win32Magnet : public ::testing::Test {
  protected:
    void SetUp() override {
        temp = f.dir / "tmp";
        fs::create_directories(temp);
        SetEnvironmentVariableW(L"TMP", (temp.wstring() + L"\\").c_str());
        downloads = fs::path(f.system.DownloadFolder());
        ASSERT_FALSE(downloads.empty());
        layout.name = "linked é.bin";
        layout.singleFile = true;
        layout.pieceLength = 256 * 1024;
        layout.files = {{layout.name, testing::RandomBytes(2 * 1024 * 1024 + 9, 61)}};
        fs::create_directories(f.dir / "tracker");
        tracker = std::make_unique<testing::SeedServer>(f.dir / "tracker");
        hash = testing::InfoHashHex(layout);
        link = "magnet:?xt=urn:btih:" + hash + "&dn=linked%20%C3%A9.bin&tr=" +
               testing::UrlEncodePath(tracker->Url("announce"));
    }
    void TearDown() override {
        // Only what this test made: the Downloads folder is shared with the test beside it.
        std::error_code ignored;
        for (const fs::path& path : made) fs::remove_all(path, ignored);
        SetEnvironmentVariableW(L"TMP", nullptr);
    }
    // The tracker names these peers, or none.
    void Announce(const std::vector<int>& ports) {
        testing::WriteFile(f.dir / "tracker" / "announce", testing::TrackerReply(ports));
    }
    bool TempEmpty() const { return fs::is_empty(temp); }

    Fixture f{QUARVEL_WINDOWS_ARIA2C};
    fs::path temp, downloads;
    testing::TorrentLayout layout;
    std::unique_ptr<testing::SeedServer> tracker;
    std::string hash, link;
    std::vector<fs::path> made;
};

TEST_F(Win32Magnet, FromASeederToADownloadedTorrent) {
    const int seederPort = testing::FreeLoopbackPort();
    Announce({seederPort});
    layout.trackerTiers = {{tracker->Url("announce")}};
    const fs::path torrent = f.Script("seed.torrent", testing::MakeTorrent(layout));
    testing::WriteContent(layout, f.dir / "seed");
    WinSeeder seeder(QUARVEL_WINDOWS_ARIA2C, torrent, f.dir / "seed", seederPort);
    ASSERT_TRUE(seeder.process);

    for (const char* name :
         {"linked é.bin.torrent", "linked é.bin (2).torrent", "linked é.bin.torrent.download"})
        made.push_back(downloads / fs::u8path(name));
    std::error_code ignored;
    for (const fs::path& path : made) fs::remove_all(path, ignored);  // a run cut short
    TOpenForm& w = *f.form;
    w.OpenArguments({U(link)});
    ASSERT_TRUE(w.Timer.enabled);
    EXPECT_EQ(w.FileEdit.text, U(link));
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    EXPECT_EQ(w.Model.display.title, u"Fetching metadata · linked é.bin — Quarvel");
    ASSERT_TRUE(f.RunToEnd(90s));
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    const fs::path saved = downloads / fs::u8path("linked é.bin.torrent");
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(testing::Hex(testing::Sha1(testing::InfoBytes(testing::ReadFile(saved)))), hash);
    EXPECT_EQ(w.FileEdit.text, saved.u16string());
    EXPECT_EQ(w.Edit8.text, U(hash));
    EXPECT_EQ(w.FolderEdit.text, saved.u16string() + u".download\\");
    EXPECT_TRUE(f.desktop.RunUntil([&] { return TempEmpty(); }, 10s));

    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(120s));
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(testing::ReadFile(downloads / fs::u8path("linked é.bin.torrent.download") /
                                fs::u8path(layout.name)),
              layout.files[0].content);

    // Again: the saved file stays, the new one is numbered.
    w.OpenArguments({U(link)});
    ASSERT_TRUE(f.RunToEnd(90s));
    EXPECT_TRUE(fs::exists(downloads / fs::u8path("linked é.bin (2).torrent")));
}

TEST_F(Win32Magnet, PauseCancelsAndNoPeerIsTold) {
    // A torrent of its own: the Downloads folder is shared with the test beside it.
    Announce({});
    link = "magnet:?xt=urn:btih:" + std::string(40, 'f') + "&dn=nobody%27s.bin&tr=" +
           testing::UrlEncodePath(tracker->Url("announce"));
    TOpenForm& w = *f.form;
    w.OpenArguments({U(link)});
    ASSERT_TRUE(w.Timer.enabled);
    f.desktop.RunFor(1500ms);
    ASSERT_TRUE(w.Timer.enabled);
    w.DownloadButtonClick();
    EXPECT_FALSE(w.Timer.enabled);
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(w.FileEdit.text, u"");
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(f.desktop.RunUntil([&] { return TempEmpty(); }, 10s));

    w.Job.MetadataWaitSeconds = 3;
    w.OpenArguments({U(link)});
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, kNoPeerText);
    EXPECT_EQ(w.FileEdit.text, u"");
    EXPECT_FALSE(fs::exists(downloads / "nobody's.bin.torrent"));
    EXPECT_TRUE(f.desktop.RunUntil([&] { return TempEmpty(); }, 10s));
}

}  // namespace
}  // namespace quarvel
