// Whole downloads with the real tool (aria2c; aria2c.exe under Wine), from a web seed and from a
// real peer found through a tracker, all on 127.0.0.1, driven through the window's logic. One
// suite for both systems; where they differ (signals, a small disk) the test says how.
#include <gtest/gtest.h>

#include "support/FormFixture.h"

#ifndef _WIN32
#include <csignal>
#include <cstring>
#else
#include "support/WinWindows.h"
#endif
#include <filesystem>
#include <set>
#include <thread>

#include "app/FilePlan.h"
#include "support/ChildProcess.h"
#include "support/SeedServer.h"
#include "support/Swarm.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#ifndef _WIN32
#include "support/MountedVolume.h"
#endif

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FormFixture;
using testing::RandomBytes;
using testing::U;

// What the status fields showed over a run, tick by tick.
struct Observed {
    bool sizeShown = false;
    bool speedShown = false;
    bool barFell = false;
    int lastBar = 0;
};

// A torrent whose content a web seed on this machine serves.
class WebSeedDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        f.UseRealTool();
        source = f.dir / "source";
        fs::create_directories(source);
        server = std::make_unique<testing::SeedServer>(source);
        descriptors = testing::OpenDescriptorCount();
    }

    // Writes the content for the server and the torrent that points at it.
    fs::path Publish(const testing::TorrentLayout& layout, const std::string& torrentName) {
        const fs::path torrent = f.dir / fs::u8path(torrentName);
        layouts.push_back(testing::PublishWebSeed(*server, layout, torrent));
        return torrent;
    }

    void BrowseAndList(const fs::path& torrent) {
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
        ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    }

    // Runs the loop while the download runs, watching the status fields.
    bool RunWatching(Observed& seen, const std::function<bool()>& stop,
                     std::chrono::seconds limit = 60s) {
        TOpenForm& w = *f.form;
        return f.desktop.RunUntil(
            [&] {
                if (!f.Running()) return stop();  // only what shows during the run counts
                if (!w.Edit10.text.empty() && w.Edit10.text != u"waiting...") seen.sizeShown = true;
                if (!w.Edit12.text.empty() && w.Edit12.text != u"waiting...")
                    seen.speedShown = true;
                if (w.ProgressBar.position < seen.lastBar) seen.barFell = true;
                seen.lastBar = w.ProgressBar.position;
                return stop();
            },
            limit);
    }

    // Downloads a torrent of size bytes from the web seed at 2 MB/s, and checks that the bar is
    // never more than a few points ahead of what the seed has served.
    void DownloadWithTheBarFollowingTheData(const fs::path& torrent, std::size_t size) {
        server->SetRate(2 * 1024 * 1024);
        BrowseAndList(torrent);
        TOpenForm& w = *f.form;
        w.DownloadButtonClick();
        int worstLead = 0;  // how far the bar ran ahead of what was served, in points
        Observed seen;
        ASSERT_TRUE(RunWatching(seen, [&] {
            const int served = static_cast<int>(server->ServedBytes() * 100 / size);
            worstLead = std::max(worstLead, w.ProgressBar.position - served);
            return !f.Running();
        }));
        EXPECT_LE(worstLead, 10);
        EXPECT_EQ(w.ProgressBar.position, 100);
    }

    void ExpectSameContent(const testing::TorrentLayout& layout, const fs::path& folder) {
        for (const auto& file : layout.files) {
            if (file.attr.find('p') != std::string::npos) continue;  // padding is no file
            fs::path got = layout.singleFile
                               ? folder / fs::u8path(layout.name)
                               : folder / fs::u8path(layout.name) / fs::u8path(file.path);
            ASSERT_TRUE(fs::exists(got)) << got;
            EXPECT_EQ(testing::Hex(testing::Sha1(testing::ReadFile(got))),
                      testing::Hex(testing::Sha1(file.content)))
                << got;
        }
    }

    // Downloads CasePairLayout from memory into out (the proposed folder when empty): every file
    // lands with its own bytes where the Files list says, and nothing else is there. Where the
    // plan folds, the second of each pair has a name of its own.
    void DownloadCasePairs(fs::path out, bool folds) {
        testing::TorrentLayout layout = testing::CasePairLayout();
        for (const testing::TorrentEntry& e : layout.files)
            server->Hold(layout.name + "/" + e.path, e.content);
        layout.urlList = {server->Url("")};
        const fs::path torrent = f.dir / "cases.torrent";
        testing::WriteFile(torrent, testing::MakeTorrent(layout));
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
        ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
        TOpenForm& w = *f.form;
        if (out.empty()) {
            out = f.dir / "cases.torrent.download";
        } else {
            w.Model.SetText(w.FolderEdit, out.u16string());
        }
        // The Files list shows where each file goes in the folder Download takes.
        w.DownloadButtonClick();
        ASSERT_EQ(w.Memo2.lines.size(), layout.files.size());
        std::vector<std::u16string> shown;
        std::size_t renamed = 0;
        for (std::size_t i = 0; i < layout.files.size(); ++i) {
            const std::u16string_view line = w.Memo2.lines[i];
            shown.emplace_back(line.substr(0, line.rfind(u" - ")));
            if (shown.back() != U(layout.name + "/" + layout.files[i].path)) ++renamed;
        }
        EXPECT_EQ(renamed, folds ? layout.files.size() / 2 : 0u);
        ASSERT_TRUE(f.RunToEnd(60s));
        ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
        EXPECT_NE(w.Model.display.title.find(u"Complete"), std::u16string::npos);
        std::set<std::u16string> written;
        for (std::size_t i = 0; i < layout.files.size(); ++i) {
            EXPECT_EQ(testing::Hex(testing::Sha1(testing::ReadFile(out / fs::path(shown[i])))),
                      testing::Hex(testing::Sha1(layout.files[i].content)))
                << testing::U8(shown[i]);
            written.insert(shown[i]);
        }
        std::set<std::u16string> there;
        for (const auto& entry : fs::recursive_directory_iterator(out / layout.name)) {
            if (entry.is_regular_file())
                there.insert(fs::relative(entry.path(), out).generic_u16string());
        }
        EXPECT_EQ(there, written);
    }

    void TearDown() override {
        f.form->FormDestroy();
        // No tool left running, no zombie (a stand-in the tool watched may take a moment).
        f.desktop.RunUntil([&] { return testing::ChildProcessCount() == 0; }, 10s);
        EXPECT_EQ(testing::ChildProcessCount(), 0);
        EXPECT_EQ(f.desktop.WatchCount(), 0u);
#ifndef _WIN32
        // No descriptor of the program leaked (the server's connections close on their own).
        // Windows counts handles the system opens for itself too; its own test counts runs.
        f.desktop.RunUntil([&] { return testing::OpenDescriptorCount() <= descriptors; }, 3s);
        EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
#endif
    }

    FormFixture f;
    fs::path source;
    std::unique_ptr<testing::SeedServer> server;
    std::vector<testing::TorrentLayout> layouts;
    int descriptors = 0;
};

testing::TorrentLayout SingleFile(std::size_t size) {
    return testing::SingleFileLayout("payload.bin", size);
}

TEST_F(WebSeedDownload, SingleFileArrivesWholeWithTheStatusShown) {
    fs::path torrent = Publish(SingleFile(6 * 1024 * 1024), "single.torrent");
    server->SetRate(3 * 1024 * 1024);  // about two seconds, so several readouts come
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    const int beforeDownload = testing::OpenDescriptorCount();  // the listing's pipe is still held
    w.DownloadButtonClick();
    ASSERT_EQ(w.DownloadButton.caption, u"Pause");
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] { return !f.Running(); }));
    EXPECT_TRUE(seen.sizeShown);
    EXPECT_TRUE(seen.speedShown);
    // The tool's download number: the first six hexadecimal digits of its GID, as printed.
    EXPECT_EQ(w.Edit14.text.size(), 6u);
    EXPECT_EQ(w.Edit14.text.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);
    EXPECT_FALSE(seen.barFell);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(w.Edit10.text, u"6.0MB/6.0MB");
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(f.desktop.messages.empty());
    ExpectSameContent(layouts[0], f.dir / "single.torrent.download");
    EXPECT_EQ(server->ServedBytes(), 6u * 1024 * 1024);
#ifndef _WIN32
    // The server's side of the last connection closes on its own thread.
    f.desktop.RunUntil([&] { return testing::OpenDescriptorCount() <= beforeDownload; }, 3s);
    EXPECT_EQ(testing::OpenDescriptorCount(), beforeDownload);
#else
    (void)beforeDownload;
#endif
}

// The user's own configuration of aria2 changes nothing of the program's runs: one that would
// stop the tool at once (an option it does not know) and one that would have it fetch nothing.
TEST_F(WebSeedDownload, TheUsersAria2ConfigurationIsNotRead) {
    for (const char* config : {"no-such-option=1\n", "dry-run=true\nmax-download-limit=1\n"}) {
        SCOPED_TRACE(config);
        testing::WriteFile(f.dir / "home" / ".aria2" / "aria2.conf", config);
        const std::string name = std::string("own") + (config[0] == 'n' ? "1" : "2");
        fs::path torrent =
            Publish(testing::SingleFileLayout(name + ".bin", 300 * 1024), name + ".torrent");
        BrowseAndList(torrent);
        f.form->DownloadButtonClick();
        ASSERT_TRUE(f.RunToEnd(60s));
        EXPECT_TRUE(f.desktop.messages.empty());
        EXPECT_EQ(f.form->ProgressBar.position, 100);
        ExpectSameContent(layouts.back(), f.dir / (name + ".torrent.download"));
    }
}

TEST_F(WebSeedDownload, MultiFileWithNonAsciiNamesAndSpacesIntoANonAsciiFolder) {
    testing::TorrentLayout layout;
    layout.name = "Fotos été 2026";
    layout.files = {{"Tag eins/Strand ä.bin", RandomBytes(700000, 2)},
                    {"Tag eins/leer.txt", ""},
                    {"Tag zwei/Markt €.bin", RandomBytes(1300000, 3)},
                    {"notes.txt", "hello\n"}};
    layout.pieceLength = 64 * 1024;
    fs::path torrent = Publish(layout, "fotos été.torrent");
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    EXPECT_EQ(w.Memo2.lines.size(), 4u);
    fs::path folder =
        f.dir / fs::u8path("Ziel mit Leerzeichen é");  // missing, its parent exists: created
    w.Model.SetText(w.FolderEdit, folder.u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(fs::is_directory(folder));
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] { return !f.Running(); }));
    ExpectSameContent(layout, folder);
    EXPECT_FALSE(seen.barFell);
}

TEST_F(WebSeedDownload, PauseAndResumeGoOnWhereTheyStopped) {
    const std::size_t size = 12 * 1024 * 1024;
    fs::path torrent = Publish(SingleFile(size), "resume.torrent");
    server->SetRate(4 * 1024 * 1024);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    w.DownloadButtonClick();
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] { return w.ProgressBar.position >= 20; }));
    const uint32_t tool = f.ToolPid();

    w.DownloadButtonClick();  // Pause
    EXPECT_TRUE(w.Edit12.text.empty());
    const int barAtPause = w.ProgressBar.position;
    auto paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !f.Running(); }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - paused,
              1s);  // stopped on the next tick, not run on
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(tool); }, 5s));
    fs::path file = f.dir / "resume.torrent.download" / "payload.bin";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));  // the tool saved its state
    const uint64_t servedBeforeResume = server->ServedBytes();
    EXPECT_LT(servedBeforeResume, size);

    w.DownloadButtonClick();  // resume
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    // The new run starts with the status empty; the tool's first readout brings back at least
    // the percentage the pause showed.
    EXPECT_EQ(w.ProgressBar.position, 0);
    EXPECT_TRUE(w.Edit10.text.empty());
    Observed resumed;
    int firstBar = 0;
    ASSERT_TRUE(RunWatching(resumed, [&] {
        if (firstBar == 0) firstBar = w.ProgressBar.position;
        return !f.Running();
    }));
    EXPECT_FALSE(resumed.barFell);
    EXPECT_GE(firstBar, barAtPause);
    EXPECT_EQ(w.ProgressBar.position, 100);
    ExpectSameContent(layouts[0], file.parent_path());
    // Only what had not arrived is fetched again: nothing already on disk is served twice,
    // beyond what was in flight when the tool stopped.
    EXPECT_LE(server->ServedBytes(), size + 512 * 1024);
}

// Torrents whose own name the control file could not bear unchanged (a name of 244 bytes and
// more, whose control file would be over 255; a folder renamed by the plan: 300 bytes, and on
// Windows a device name) keep their state when paused: the tool is told a name that fits, the
// reopened torrent shows how far it got, and Download goes on from there.
TEST_F(WebSeedDownload, NamesTheControlFileCouldNotBearKeepTheirState) {
    struct Case {
        std::string name;
        bool single;
        std::string control;  // the control file the tool is told, below the output folder
    };
    const std::string x244 = std::string(240, 'x') + ".bin";
    const std::string y300(300, 'y');
    std::vector<Case> cases = {
        {x244, true, std::string(240, 'x') + ".bin.aria2"},
        {y300, false, std::string(249, 'y') + ".aria2"},
    };
#ifdef _WIN32
    // A Windows path of 255 units fits no 259: where an administrator has enabled long paths.
    f.system.longestPath = 32767 - 8;
    cases[1].control = std::string(249, 'y') + ".aria2";
    cases.push_back({"CON", false, "_CON.aria2"});
#endif
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8) + "…");
        testing::TorrentLayout layout;
        layout.name = c.name;
        layout.singleFile = c.single;
        layout.pieceLength = 256 * 1024;
        const std::string content = RandomBytes(4 * 1024 * 1024, 60 + n);
        if (c.single) {
            layout.files = {{c.name, content}};
            server->Hold(c.name, content);
            layout.urlList = {server->Url(c.name)};
        } else {
            layout.files = {{"inside.bin", content}};
            server->Hold(c.name + "/inside.bin", content);
            layout.urlList = {server->Url("")};
        }
        const fs::path torrent = f.dir / ("named" + std::to_string(++n) + ".torrent");
        testing::WriteFile(torrent, testing::MakeTorrent(layout));
        BrowseAndList(torrent);
        TOpenForm& w = *f.form;
        server->SetRate(1024 * 1024);
        w.DownloadButtonClick();
        ASSERT_TRUE(f.desktop.RunUntil([&] { return w.ProgressBar.position >= 25; }, 60s));
        w.DownloadButtonClick();  // pause
        ASSERT_TRUE(f.RunToEnd());
        const fs::path out = fs::path(torrent) += ".download";
        ASSERT_TRUE(f.desktop.RunUntil([&] { return fs::exists(out / c.control); }, 10s))
            << "no control file " << c.control.substr(0, 12) << "…";
        EXPECT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);

        // Opened again, it shows how far it got, from that control file; Download goes on.
        BrowseAndList(torrent);
        EXPECT_EQ(w.Model.display.title.rfind(u"Paused · ", 0), 0u)
            << testing::U8(w.Model.display.title);
        EXPECT_GE(w.ProgressBar.position, 20);
        server->SetRate(0);
        server->ResetServedBytes();
        w.DownloadButtonClick();
        ASSERT_TRUE(f.RunToEnd(60s));
        EXPECT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
        EXPECT_EQ(w.ProgressBar.position, 100);
        EXPECT_LE(server->ServedBytes(), content.size() * 3 / 4 + 512 * 1024);
        EXPECT_FALSE(fs::exists(out / c.control));  // removed once whole
    }
}

TEST_F(WebSeedDownload, ClosingTheWindowKeepsTheDownloadForTheNextOne) {
    const std::size_t size = 12 * 1024 * 1024;
    fs::path torrent = Publish(SingleFile(size), "closed.torrent");
    server->SetRate(4 * 1024 * 1024);
    BrowseAndList(torrent);
    f.form->DownloadButtonClick();
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] { return f.form->ProgressBar.position >= 20; }));
    const uint32_t tool = f.ToolPid();
    f.form->FormDestroy();  // the window closes
    EXPECT_FALSE(testing::ProcessAlive(tool));
    fs::path file = f.dir / "closed.torrent.download" / "payload.bin";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));

    // A new window, the same torrent, the same folder: it shows how far the download got
    // before Download is pressed.
    f.form = std::make_unique<TOpenForm>(f.desktop, f.system);
    f.form->FormCreate();
    server->SetRate(0);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    const int saved = w.ProgressBar.position;
    EXPECT_GE(saved, 15);
    EXPECT_LT(saved, 100);
    EXPECT_TRUE(w.Edit10.text.ends_with(u"/12MB")) << testing::U8(w.Edit10.text);
    const std::u16string paused =
        u"Paused · " + U(std::to_string(saved)) + u"% · payload.bin — Quarvel";
    // (The title follows at its own pace.)
    EXPECT_TRUE(f.desktop.RunUntil([&] { return w.Model.display.title == paused; }, 5s))
        << testing::U8(w.Model.display.title);
    EXPECT_TRUE(w.Edit12.text.empty());
    w.DownloadButtonClick();
    ASSERT_TRUE(RunWatching(seen, [&] { return !f.Running(); }));
    ExpectSameContent(layouts[0], file.parent_path());
    EXPECT_LE(server->ServedBytes(), size + 512 * 1024);
}

// The program ended from outside mid-download: killed (the tool, watching it, stops by itself
// with its state saved), or on Linux also asked to stop by a signal, as a desktop session
// ending does (it closes as its window would). Either way a new window goes on from where it was.
// The tool killed (a crash, kill -9) some seconds after its control file's last save: what it
// wrote since is on disk but not in its record. Download goes on from what is there, as the
// box says: every good piece is kept (checked), not fetched again.
TEST_F(WebSeedDownload, AToolKilledAfterItsLastSaveKeepsWhatItWrote) {
    const std::size_t size = 24 * 1024 * 1024;
    testing::TorrentLayout layout = SingleFile(size);
    layout.pieceLength = 256 * 1024;
    fs::path torrent = Publish(layout, "crashed.torrent");
    BrowseAndList(torrent);
    server->SetRate(2 * 1024 * 1024);
    f.form->DownloadButtonClick();
    const fs::path file = f.dir / "crashed.torrent.download" / "payload.bin";
    const fs::path control = fs::path(file) += ".aria2";
    // Past one save, well on after it, and with bytes written since the last one.
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            std::error_code e;
            return fs::exists(control) && server->ServedBytes() >= size / 2 &&
                   fs::last_write_time(file, e) > fs::last_write_time(control, e);
        },
        60s));
    const uint32_t tool = f.ToolPid();
    ASSERT_NE(tool, 0u);
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, tool);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    CloseHandle(process);
#else
    kill(static_cast<pid_t>(tool), SIGKILL);
#endif
    ASSERT_TRUE(f.RunToEnd(20s));
    const uint64_t servedBefore = server->ServedBytes();
    std::error_code e;
    ASSERT_GT(fs::last_write_time(file, e), fs::last_write_time(control, e))
        << "the tool saved after its last write: nothing lags to test";

    f.desktop.messages.clear();
    server->SetRate(0);
    server->ResetServedBytes();
    f.form->DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(120s));
    ExpectSameContent(layouts[0], f.dir / "crashed.torrent.download");
    EXPECT_TRUE(f.desktop.messages.empty());
    // What was fetched again: at most the pieces the tool had not finished when it was killed.
    const uint64_t refetched = server->ServedBytes() + servedBefore - size;
    std::printf("[ measured ] served %.1f MB before the kill, %.1f MB after; %.2f MB again\n",
                servedBefore / 1048576.0, server->ServedBytes() / 1048576.0, refetched / 1048576.0);
    EXPECT_LE(refetched, 4u * layout.pieceLength);
}

TEST_F(WebSeedDownload, AProgramEndedFromOutsideLosesNothing) {
    const std::size_t size = 40 * 1024 * 1024;
    fs::path torrent = Publish(SingleFile(size), "killed.torrent");
#ifdef _WIN32
    const int kKill = 9;  // TerminateProcess, as the task manager ends a program
    const int endings[] = {kKill};
    auto name = [](int) { return std::string("killed"); };
#else
    const int kKill = SIGKILL;
    const int endings[] = {SIGKILL, SIGTERM, SIGHUP};
    auto name = [](int signal) { return std::string(strsignal(signal)); };
#endif
    for (int ending : endings) {
        SCOPED_TRACE(name(ending));
        server->SetRate(12 * 1024 * 1024);
        server->ResetServedBytes();
        fs::path out = f.dir / ("out " + std::to_string(ending));
        fs::create_directories(out);
        fs::path said = f.dir / ("runner " + std::to_string(ending) + ".out");
        testing::ChildProcess runner({QUARVEL_DOWNLOAD_RUNNER, testing::U8(f.folder.Delimited()),
                                      testing::Utf8Path(torrent), testing::Utf8Path(out)},
                                     said);
        ASSERT_TRUE(runner.Started());
        fs::path file = out / "payload.bin";
        uint32_t tool = 0;
        ASSERT_TRUE(f.desktop.RunUntil(
            [&] {
                if (tool == 0 && fs::exists(said))
                    tool = static_cast<uint32_t>(std::atoi(testing::ReadFile(said).c_str()));
                std::error_code ignored;
                const std::uintmax_t written = fs::file_size(file, ignored);
                return tool > 0 && !ignored && written >= size * 4 / 10;
            },
            60s));
#ifdef _WIN32
        // The tool, the stand-in it watches and the guard: all end with the program.
        const std::vector<DWORD> started = testing::LiveChildProcesses(runner.Pid());
        EXPECT_NE(std::find(started.begin(), started.end(), tool), started.end());
        EXPECT_GE(started.size(), 3u);
#endif
        const auto ended = std::chrono::steady_clock::now();
        if (ending == kKill) {
            runner.Kill();
            EXPECT_GE(runner.Wait(10s), 0);
        } else {
#ifndef _WIN32
            runner.Signal(ending);
            EXPECT_EQ(runner.Wait(10s), 0);  // closed as its window would
#endif
        }
        // Killed, the program leaves the tool to notice that it is gone (it looks every second
        // or so); stopped by a signal, it has stopped the tool itself before exiting.
        EXPECT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(tool); }, 15s));
#ifdef _WIN32
        for (DWORD child : started) {
            EXPECT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(child); }, 15s))
                << child;
        }
#endif
        std::printf(
            "[ measured ] %s: the tool outlived the program by %.2f s\n", name(ending).c_str(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count());
        EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));
        EXPECT_LT(server->ServedBytes(), size);

        server->SetRate(0);
        BrowseAndList(torrent);
        f.form->Model.SetText(f.form->FolderEdit, out.u16string());
        f.form->DownloadButtonClick();
        Observed seen;
        ASSERT_TRUE(RunWatching(
            seen, [&] { return !f.Running(); }, 120s));
        ExpectSameContent(layouts[0], out);
        std::printf("[ measured ] %s: %.1f MB served in all for %.1f MB\n", name(ending).c_str(),
                    server->ServedBytes() / 1048576.0, size / 1048576.0);
        EXPECT_LE(server->ServedBytes(), size + 1024 * 1024);
    }
}

// A finished download started again is checked, not fetched again.
TEST_F(WebSeedDownload, AFinishedDownloadIsNotFetchedAgain) {
    const std::size_t size = 6 * 1024 * 1024;
    fs::path torrent = Publish(SingleFile(size), "done.torrent");
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    fs::path file = f.dir / "done.torrent.download" / "payload.bin";
    ASSERT_FALSE(fs::exists(fs::path(file) += ".aria2"));  // complete: the tool's state is gone
    EXPECT_EQ(server->ServedBytes(), size);

    w.DownloadButtonClick();  // again, into the same folder
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(w.Edit10.text, u"6.0MB/6.0MB");  // only checked, and shown as complete
    ExpectSameContent(layouts[0], file.parent_path());
    EXPECT_LE(server->ServedBytes(), size + size / 100);

    // A file that differs is mended piece by piece, not fetched whole.
    std::string bytes = testing::ReadFile(file);
    bytes[size / 2] ^= 1;
    testing::WriteFile(file, bytes);
    server->ResetServedBytes();
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ExpectSameContent(layouts[0], file.parent_path());
    EXPECT_LE(server->ServedBytes(), 2u * 256 * 1024);
}

// A hybrid torrent as libtorrent 2 pads it: in the v1 part each file followed by zeros up to
// the next piece (attribute "p", named ".pad/SIZE"), the last one too.
testing::TorrentLayout PaddedLayout() {
    testing::TorrentLayout l;
    l.name = "padded";
    l.hybrid = true;
    l.pieceLength = 256 * 1024;
    auto pad = [&](std::size_t after) {
        const std::size_t size = l.pieceLength - after % l.pieceLength;
        return testing::TorrentEntry(".pad/" + std::to_string(size), std::string(size, '\0'), "p");
    };
    const std::size_t a = 3 * 256 * 1024 + 1000, b = 2 * 256 * 1024 + 5000;
    l.files = {{"a.bin", RandomBytes(a, 1)}, pad(a), {"sub/b.bin", RandomBytes(b, 2)}, pad(b)};
    return l;
}

// Every entry of a folder, every level, hidden or not.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> there;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        there.insert(fs::relative(entry.path(), folder).generic_string());
    return there;
}

// Padding is nobody's file: served by a web seed that holds the real files only (as most do),
// a padded torrent completes with nothing of its padding asked for or written, paused and
// resumed on the way; a later Download fetches nothing again.
TEST_F(WebSeedDownload, PaddingIsNeverFetchedNorWritten) {
    fs::path torrent = Publish(PaddedLayout(), "padded.torrent");
    fs::remove_all(source / "padded" / ".pad");
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    EXPECT_EQ(w.Memo2.lines,
              (std::vector<std::u16string>{u"padded/a.bin - 768KB", u"padded/sub/b.bin - 516KB"}));
    const std::size_t real = layouts[0].files[0].content.size() + layouts[0].files[2].content.size();
    server->SetRate(256 * 1024);
    w.DownloadButtonClick();
    // On the way, the Size field counts the files' bytes only, as Total Length does.
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            return server->ServedBytes() >= real / 2 && w.Edit10.text.find(u'/') != std::u16string::npos;
        },
        60s));
    EXPECT_TRUE(w.Edit10.text.ends_with(u"/" + w.Edit2.text))
        << testing::U8(w.Edit10.text) << " vs " << testing::U8(w.Edit2.text);
    w.DownloadButtonClick();  // pause on the way
    ASSERT_TRUE(f.RunToEnd());
    server->SetRate(0);
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_NE(w.Model.display.title.find(u"Complete"), std::u16string::npos);
    const fs::path out = f.dir / "padded.torrent.download";
    ExpectSameContent(layouts[0], out);
    EXPECT_EQ(Entries(out), (std::set<std::string>{"padded", "padded/a.bin", "padded/sub",
                                                   "padded/sub/b.bin"}));
    // What the pause cost: at most the pieces it cut in two.
    EXPECT_LE(server->ServedBytes(), real + 2u * 256 * 1024);

    server->ResetServedBytes();
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(server->ServedBytes(), 0u);
    EXPECT_EQ(Entries(out / "padded"), (std::set<std::string>{"a.bin", "sub", "sub/b.bin"}));
}

// A name is no mark: an unmarked file named like BitComet's padding is padding only where it
// plainly is (the rest of a piece, before another file). Here one is, and stays off disk; the
// other, a real file of that name, is listed, counted, fetched and checked like any file.
TEST_F(WebSeedDownload, ARealFileNamedLikePaddingIsDownloaded) {
    testing::TorrentLayout layout;
    layout.name = "named";
    layout.pieceLength = 64 * 1024;
    const std::string plain = "_____padding_file_0_if you see this file, please update____";
    const std::string real = "_____padding_file_1_setup.exe";
    layout.files = {{"a.bin", RandomBytes(40000, 3)},
                    {plain, std::string(64 * 1024 - 40000, '\0')},
                    {real, RandomBytes(30 * 1024, 4)},
                    {"z.bin", RandomBytes(50000, 5)}};
    fs::path torrent = Publish(layout, "named.torrent");
    fs::remove(source / "named" / fs::u8path(plain));
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    EXPECT_EQ(w.Memo2.lines, (std::vector<std::u16string>{u"named/a.bin - 39KB",
                                                          u"named/" + testing::U(real) + u" - 30KB",
                                                          u"named/z.bin - 48KB"}));
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_NE(w.Model.display.title.find(u"Complete"), std::u16string::npos);
    const fs::path out = f.dir / "named.torrent.download";
    EXPECT_EQ(Entries(out), (std::set<std::string>{"named", "named/a.bin", "named/" + real,
                                                   "named/z.bin"}));
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(testing::ReadFile(out / "named" / fs::u8path(layout.files[i].path)),
                  layout.files[i].content)
            << layout.files[i].path;
}

// "Complete" only when it is: a file that is gone from the folder when the tool finishes (here
// removed by the test while the tool still writes the other) makes the end a failure that
// names it, with no completion told; Download fetches it again.
TEST_F(WebSeedDownload, AFileGoneWhenTheToolFinishesIsNotComplete) {
    testing::TorrentLayout layout;
    layout.name = "gone";
    layout.pieceLength = 256 * 1024;
    layout.files = {{"first.bin", RandomBytes(256 * 1024, 7)},
                    {"second.bin", RandomBytes(4 * 1024 * 1024, 8)}};
    fs::path torrent = Publish(layout, "gone.torrent");
    server->SetRate(1024 * 1024);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    struct Notices : ModelObserver {
        std::vector<bool> told;  // failed or not, each end told
        void ControlChanged(const Control&, Change) override {}
        void RunEnded(const RunNotice& notice) override { told.push_back(notice.failed); }
    } notices;
    w.Model.SetObserver(&notices);
    w.DownloadButtonClick();
    const fs::path first = f.dir / "gone.torrent.download" / "gone" / "first.bin";
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            std::error_code e;
            return fs::file_size(first, e) == 256 * 1024 || !f.Running();
        },
        60s));
    ASSERT_TRUE(f.Running()) << "the download ended before the first file could be removed";
    std::error_code removed;
    fs::remove(first, removed);
    if (removed) {
        w.DownloadButtonClick();
        ASSERT_TRUE(f.RunToEnd());
        GTEST_SKIP() << "this system does not let a file the tool holds open be removed: "
                     << removed.message();
    }
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(f.desktop.messages[0].text,
              u"The download tool has finished, but \"gone/first.bin\" is not in the output "
              u"folder whole. Press Download to fetch what is missing.");
    EXPECT_EQ(w.Model.display.title.find(u"Complete"), std::u16string::npos)
        << testing::U8(w.Model.display.title);
    EXPECT_EQ(notices.told, (std::vector<bool>{true}));  // told as failed, not complete
    // What is on disk can still be shown in its folder.
    EXPECT_EQ(w.Model.contentPath, (f.dir / "gone.torrent.download" / "gone").u16string());

    // Download again: the missing file comes back, and now it is complete.
    f.desktop.messages.clear();
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty());
    ExpectSameContent(layouts[0], f.dir / "gone.torrent.download");
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(notices.told, (std::vector<bool>{true, false}));
    w.Model.SetObserver(nullptr);
}

// Names the tool writes escaped on Windows ("a?b" as "a%3Fb") are no missing files: the check
// looks only where it knows the tool writes.
TEST_F(WebSeedDownload, NamesTheToolEscapesAreNoMissingFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder cannot hold these names, so the test's web seed cannot "
                    "serve them; where the tool writes such names is tested in "
                    "ToolEscapedPath";
#endif
    testing::TorrentLayout layout;
    layout.name = "odd names";
    layout.files = {{"what?.txt", RandomBytes(20000, 9)},
                    {"a*b \"c\".txt", RandomBytes(20000, 10)},
                    {"plain.txt", RandomBytes(20000, 11)}};
    fs::path torrent = Publish(layout, "odd.torrent");
    BrowseAndList(torrent);
    f.form->DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(f.form->ProgressBar.position, 100);
}

// Every file of a hostile torrent lands on disk as the torrent means it: two files on one path,
// names this system cannot hold (on Windows names that differ in case or by a trailing dot or
// space, device names), a name over the limit, a file and a folder on one path. Each gets a
// safe name before the run, the Files list shows it, and each holds its own bytes. The web seed
// serves from memory, since no folder of the test's system could hold these names either; files
// that must share a place on its disk share their content.
TEST_F(WebSeedDownload, HostileNamesLandWholeUnderSafeNames) {
    struct Entry {
        std::string path, content, onLinux, onWindows;
    };
    const std::string same1 = RandomBytes(5000, 21), same2 = RandomBytes(6000, 22),
                      same3 = RandomBytes(7000, 23);
    const std::string longName = std::string(300, 'y') + ".bin";
    const std::string longCut = std::string(251, 'y') + ".bin";
    const std::vector<Entry> entries = {
        {"dup.txt", same1, "dup.txt", "dup.txt"},
        {"dup.txt", same1, "dup (2).txt", "dup (2).txt"},
        {"README", same2, "README", "README"},
        {"readme", same2, "readme", "readme (2)"},
        {"x", same3, "x", "x"},
        {"x.", same3, "x.", "x (2)"},
        {"x ", same3, "x ", "x (3)"},
        {"nul", RandomBytes(3000, 24), "nul", "_nul"},
        {"NUL.txt", RandomBytes(3001, 25), "NUL.txt", "_NUL.txt"},
        {"CON", RandomBytes(3002, 26), "CON", "_CON"},
        {"aux.txt", RandomBytes(3003, 27), "aux.txt", "_aux.txt"},
        {"COM1", RandomBytes(3004, 28), "COM1", "_COM1"},
        {"CONIN$", RandomBytes(3005, 29), "CONIN$", "_CONIN$"},
        {longName, RandomBytes(3006, 30), longCut, longCut},
        {"f", RandomBytes(3007, 31), "f", "f"},
        {"f/g", RandomBytes(3008, 32), "f (2)/g", "f (2)/g"},
        // Control characters, which real tools put in names: each a "_", as other clients do.
        {"tab\there.txt", RandomBytes(3009, 33), "tab_here.txt", "tab_here.txt"},
        {"two\nlines", RandomBytes(3010, 34), "two_lines", "two_lines"},
    };
    testing::TorrentLayout layout;
    layout.name = "hostile";
    for (const Entry& e : entries) {
        layout.files.push_back({e.path, e.content});
        server->Hold(layout.name + "/" + e.path, e.content);
    }
    layout.urlList = {server->Url("")};
    const fs::path torrent = f.dir / "hostile.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
#ifdef _WIN32
    // A name of 255 units fits no Windows path of 259: this is the download where an
    // administrator has enabled long paths (Wine opens them either way).
    f.system.longestPath = 32767 - 8;
    auto expected = [](const Entry& e) { return e.onWindows; };
#else
    auto expected = [](const Entry& e) { return e.onLinux; };
#endif
    ASSERT_EQ(w.Memo2.lines.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(w.Memo2.lines[i].starts_with(U("hostile/" + expected(entries[i]) + " - ")))
            << testing::U8(w.Memo2.lines[i]);
    }
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_NE(w.Model.display.title.find(u"Complete"), std::u16string::npos);
    const fs::path out = f.dir / "hostile.torrent.download" / "hostile";
    std::set<std::string> written{"f (2)"};
    for (const Entry& e : entries) {
        written.insert(expected(e));
        EXPECT_EQ(testing::ReadFile(out / fs::u8path(expected(e))), e.content) << expected(e);
    }
    EXPECT_EQ(Entries(out), written);
}

// A torrent with no name (or a "name.utf-8" that is no text) is written where the tool writes
// it, after the torrent's file, "T.torrent" as "T.torrent.file": both shapes land whole there,
// are complete, and the notice and the folder shown name what is on disk. One whose single file
// has an empty name, which no file can bear, is refused before a byte.
TEST_F(WebSeedDownload, ATorrentWithoutANameIsWrittenWhereTheToolPutsIt) {
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "single file" : "files");
        testing::TorrentLayout layout;
        layout.name = single ? "one.torrent.file" : "many.torrent.file";
        layout.nameless = true;
        layout.singleFile = single;
        if (single)
            layout.files = {{"", RandomBytes(30000, 50)}};
        else
            layout.files = {{"a.txt", RandomBytes(30000, 51)}, {"sub/b.txt", RandomBytes(20000, 52)}};
        const fs::path torrent = Publish(layout, single ? "one.torrent" : "many.torrent");
        BrowseAndList(torrent);
        TOpenForm& w = *f.form;
        struct Notices : ModelObserver {
            std::vector<RunNotice> told;
            void ControlChanged(const Control&, Change) override {}
            void RunEnded(const RunNotice& notice) override { told.push_back(notice); }
        } notices;
        w.Model.SetObserver(&notices);
        EXPECT_EQ(w.Edit1.text, testing::U(layout.name));
        w.DownloadButtonClick();
        ASSERT_TRUE(f.RunToEnd(60s));
        ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
        EXPECT_NE(w.Model.display.title.find(u"Complete"), std::u16string::npos);
        const fs::path out = f.dir / (single ? "one.torrent.download" : "many.torrent.download");
        ExpectSameContent(layouts.back(), out);
        EXPECT_EQ(Entries(out).size(), single ? 1u : 4u);
        ASSERT_EQ(notices.told.size(), 1u);
        EXPECT_FALSE(notices.told[0].failed) << testing::U8(notices.told[0].text);
        EXPECT_EQ(fs::path(notices.told[0].path), out / fs::u8path(layout.name));
        EXPECT_EQ(fs::path(w.Model.contentPath), out / fs::u8path(layout.name));
        w.Model.SetObserver(nullptr);
    }

    testing::TorrentLayout empty;
    empty.singleFile = true;
    empty.files = {{"", RandomBytes(1000, 53)}};
    const fs::path torrent = f.dir / "empty.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(empty));
    f.desktop.messages.clear();
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, kNoNameText);
    EXPECT_EQ(f.form->Edit1.text, u"");
}

// A torrent's text cannot disguise itself in the window: the bidirectional controls in its name,
// a file's name, its comment or a tracker are left out, as they are of the names written on
// disk, so that "photos\u202Egpj.exe" reads as what it is, an .exe, in every field, line, title
// and notice.
TEST_F(WebSeedDownload, ATorrentsTextCannotReorderItself) {
    const std::string rlo = "\u202E", fsi = "\u2068", pdi = "\u2069";
    testing::TorrentLayout layout;
    layout.name = "photos" + rlo + "gpj.exe";
    layout.files = {{"a" + fsi + "b" + pdi + ".txt", RandomBytes(3000, 40)}};
    layout.comment = "see " + rlo + "txt.exe";
    layout.trackerTiers = {{"http://127.0.0.1:1/" + rlo + "announce"}};
    for (const auto& e : layout.files) server->Hold(layout.name + "/" + e.path, e.content);
    layout.urlList = {server->Url("")};
    const fs::path torrent = f.dir / "bidi.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    struct Notices : ModelObserver {
        std::vector<std::u16string> told;
        void ControlChanged(const Control&, Change) override {}
        void RunEnded(const RunNotice& notice) override { told.push_back(notice.text); }
    } notices;
    w.Model.SetObserver(&notices);
    EXPECT_EQ(w.Edit1.text, u"photosgpj.exe");
    ASSERT_EQ(w.Memo2.lines.size(), 1u);
    EXPECT_TRUE(w.Memo2.lines[0].starts_with(u"photosgpj.exe/ab.txt - "))
        << testing::U8(w.Memo2.lines[0]);
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(testing::ReadFile(f.dir / "bidi.torrent.download" / "photosgpj.exe" / "ab.txt"),
              layout.files[0].content);
    ASSERT_EQ(notices.told.size(), 1u);
    auto disguised = [](const std::u16string& text) {
        return std::any_of(text.begin(), text.end(), [](char16_t c) {
            return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        });
    };
    std::vector<std::u16string> shown = {w.Model.display.title, notices.told[0]};
    for (const auto& c : w.Model.Controls()) {
        shown.push_back(c->text);
        shown.insert(shown.end(), c->lines.begin(), c->lines.end());
    }
    for (const std::u16string& text : shown) EXPECT_FALSE(disguised(text)) << testing::U8(text);
    EXPECT_NE(notices.told[0].find(u"photosgpj.exe"), std::u16string::npos);
    EXPECT_EQ(w.Edit9.text, u"see txt.exe");
}

// Names that differ only in letter case, in the scripts everyday torrents use, each land in a
// file of their own with their own bytes, and the download is complete only then. On Windows
// the plan folds by the system's own mapping; on Linux names stay as they are by default (the
// test's folder tells them apart).
TEST_F(WebSeedDownload, NamesThatDifferOnlyInCaseLandInFilesOfTheirOwn) {
    DownloadCasePairs({}, f.system.FolderNameFold(f.dir.u16string()) != nullptr);
}

#ifndef _WIN32
// On a volume that folds case (a FAT or exFAT stick) chosen at Download, the files are planned
// again for it (the torrent was listed for a folder that tells case apart): every file is
// there, with its own bytes.
TEST_F(WebSeedDownload, NamesThatDifferOnlyInCaseLandWholeOnAVolumeThatFoldsCase) {
    std::unique_ptr<testing::MountedVolume> volume;
    std::string why;
    for (testing::VolumeKind kind :
         {testing::VolumeKind::Vfat, testing::VolumeKind::Exfat, testing::VolumeKind::ExfatFuse}) {
        volume = std::make_unique<testing::MountedVolume>(
            kind, f.dir / "volume" / testing::VolumeName(kind));
        if (volume->mounted) break;
        why += (why.empty() ? "" : "; ") + volume->why;
        volume.reset();
    }
    if (!volume) GTEST_SKIP() << why;
    const fs::path out = volume->folder / "out";
    ASSERT_NE(f.system.FolderNameFold(out.u16string()), nullptr);
    ASSERT_EQ(f.system.FolderNameFold(f.dir.u16string()), nullptr);  // where it was proposed
    DownloadCasePairs(out, true);
    f.form->FormDestroy();
}

// The same where no such volume can be mounted: a folder the system is taken to fold case in
// (the system's answer is the test's; the plan, the tool and the files are real).
TEST_F(WebSeedDownload, NamesThatDifferOnlyInCaseArePlannedAgainForAFolderThatFolds) {
    fs::create_directories(f.dir / "folding");
    f.system.foldingFolder = (f.dir / "folding").u16string();
    DownloadCasePairs(f.dir / "folding" / "out", true);
}
#endif

// Where no safe path exists, because the output folder leaves too little room for a path,
// Download says which file and what to do, and writes nothing, not even the folder.
TEST_F(WebSeedDownload, PathsTooLongForTheSystemAreRefusedBeforeAnythingIsWritten) {
    testing::TorrentLayout layout;
    layout.name = "deep";
    layout.files = {{"a.txt", RandomBytes(1000, 33)}};
    BrowseAndList(Publish(layout, "deep.torrent"));
    TOpenForm& w = *f.form;
    // A folder whose path is a few units short of the limit, "/deep/a.txt" not fitting after it.
    std::u16string folder = (f.dir / "out").u16string();
    const std::size_t longest = f.system.longestPath = f.system.LongestPath();
    while (NameLength(folder) < longest - 8) folder += kPathDelimiter + std::u16string(100, u'd');
    folder.resize(folder.size() - (NameLength(folder) - (longest - 8)));
    w.Model.SetText(w.FolderEdit, folder);
    w.DownloadButtonClick();
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_NE(f.desktop.messages[0].text.find(u"\"deep/a.txt\""), std::u16string::npos)
        << testing::U8(f.desktop.messages[0].text);
    EXPECT_FALSE(f.Running());
    EXPECT_FALSE(fs::exists(f.dir / "out"));
    EXPECT_EQ(w.DownloadButton.caption, kDownloadCaption);
}

// A file the tool cannot write because something else is in its place is named in the box,
// which does not send the user after the folder's permissions alone.
TEST_F(WebSeedDownload, AFileThatCannotBeWrittenIsNamed) {
    testing::TorrentLayout layout;
    layout.name = "blocked";
    layout.files = {{"a.txt", RandomBytes(20000, 34)}, {"b.txt", RandomBytes(20000, 35)}};
    BrowseAndList(Publish(layout, "blocked.torrent"));
    fs::create_directories(f.dir / "blocked.torrent.download" / "blocked" / "b.txt");
    f.form->DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(f.desktop.messages[0].text.starts_with(
        u"The download stopped: \"blocked/b.txt\" could not be created, opened or written"))
        << testing::U8(f.desktop.messages[0].text);
}

TEST_F(WebSeedDownload, AnotherTorrentDuringAPauseStartsTheStatusAfresh) {
    fs::path first = Publish(SingleFile(12 * 1024 * 1024), "first.torrent");
    server->SetRate(4 * 1024 * 1024);
    BrowseAndList(first);
    TOpenForm& w = *f.form;
    w.DownloadButtonClick();
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] { return w.ProgressBar.position >= 10; }));
    w.DownloadButtonClick();  // Pause
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !f.Running(); }, 2s));

    testing::TorrentLayout other = SingleFile(300000);
    other.name = "other.bin";
    other.files[0].path = "other.bin";
    fs::path second = Publish(other, "second.torrent");
    f.Browse(second);
    EXPECT_EQ(w.ProgressBar.position, 0);
    EXPECT_TRUE(w.Edit10.text.empty());
    EXPECT_TRUE(w.Edit12.text.empty());
    ASSERT_TRUE(f.RunToEnd());
    server->SetRate(0);
    w.DownloadButtonClick();
    Observed again;
    ASSERT_TRUE(RunWatching(again, [&] { return !f.Running(); }));
    EXPECT_FALSE(again.barFell);
    EXPECT_EQ(w.ProgressBar.position, 100);
    ExpectSameContent(other, f.dir / "second.torrent.download");
}

// A web seed's address, which the tool prints raw when it gives the seed up, holding a whole
// readout on a line of its own: the bar follows what has really arrived.
TEST_F(WebSeedDownload, AReadoutInsideAWebSeedsAddressMovesNothing) {
    const std::size_t size = 8 * 1024 * 1024;
    testing::TorrentLayout layout = SingleFile(size);
    testing::WriteContent(layout, source);
    fs::create_directories(f.dir / "nothing");
    testing::SeedServer missing(f.dir / "nothing");  // answers 404 to everything
    layout.urlList = {server->Url(layout.name),
                      missing.Url("gone") +
                          "\n[#dead00 9.0GiB/9.0GiB(99%) CN:1 DL:9.9GiB]\n"
                          "[#dead00 SEED(0.0) CN:0 SD:0]\n"};
    fs::path torrent = f.dir / "seeds.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    layouts.push_back(layout);
    DownloadWithTheBarFollowingTheData(torrent, size);
    ExpectSameContent(layout, f.dir / "seeds.torrent.download");
    EXPECT_TRUE(f.desktop.messages.empty());
}

// A tracker's warning, which the tool prints raw, holding readouts of the run's shape.
TEST_F(WebSeedDownload, AReadoutInsideATrackersWarningMovesNothing) {
    const std::size_t size = 8 * 1024 * 1024;
    testing::TorrentLayout layout = SingleFile(size);
    // A "tracker" that answers every announce with the same warning and no peers.
    fs::create_directories(f.dir / "tracker");
    const std::string warning =
        "busy\n[#dead00 9.0GiB/9.0GiB(99%) CN:1 DL:9.9GiB]\n[#dead00 SEED(0.0) CN:0 SD:0]\n";
    testing::WriteFile(f.dir / "tracker" / "announce", "d8:intervali5e15:warning message" +
                                                           std::to_string(warning.size()) + ":" +
                                                           warning + "5:peers0:e");
    testing::SeedServer tracker(f.dir / "tracker");
    layout.trackerTiers = {{tracker.Url("announce")}};
    fs::path torrent = Publish(layout, "warned.torrent");
    DownloadWithTheBarFollowingTheData(torrent, size);
    ExpectSameContent(layouts[0], f.dir / "warned.torrent.download");
}

// File names that look like readouts, in the tool's notices and results table, move nothing.
TEST_F(WebSeedDownload, FileNamesThatLookLikeReadoutsDoNotDriveTheStatus) {
    testing::TorrentLayout layout;
    layout.name = "Show [#12] Episode (720p)";
    layout.files = {{"Show [#12] Episode (720p).mkv", RandomBytes(900000, 6)},
                    {"x [#7 1GiB/1GiB(99%) CN:1 DL:9GiB] y.bin", RandomBytes(500000, 7)},
                    {"a SIZE:9B(9%) SPD:9Bs UP: b].bin", RandomBytes(300000, 8)}};
    layout.pieceLength = 64 * 1024;
    fs::path torrent = Publish(layout, "names.torrent");
    server->SetRate(1024 * 1024);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    w.DownloadButtonClick();
    std::set<std::u16string> numbers, sizes, speeds;
    Observed seen;
    ASSERT_TRUE(RunWatching(seen, [&] {
        numbers.insert(w.Edit14.text);
        sizes.insert(w.Edit10.text);
        speeds.insert(w.Edit12.text);
        return !f.Running();
    }));
    EXPECT_FALSE(seen.barFell);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(w.Edit10.text, u"1.6MB/1.6MB");
    for (const auto& n : numbers) {
        EXPECT_TRUE(n.empty() || (n.size() == 6 &&
                                  n.find_first_not_of(u"0123456789abcdef") == std::u16string::npos))
            << testing::U8(n);
    }
    for (const auto& size : sizes) {
        EXPECT_TRUE(size.empty() || size == u"waiting..." ||
                    size.find(u"/1.6MB") != std::u16string::npos)
            << testing::U8(size);
    }
    for (const auto& speed : speeds) {
        EXPECT_TRUE(speed.empty() || speed == u"waiting..." || speed.back() == u's')
            << testing::U8(speed);
        EXPECT_EQ(speed.find(u"9GB"), std::u16string::npos);
    }
#ifdef _WIN32
    // A Windows name cannot hold the colons of "CN:1" and "SIZE:9B": the tool writes those
    // files under other names, so only the first is compared here.
    layout.files.resize(1);
#endif
    ExpectSameContent(layout, f.dir / "names.torrent.download");
}

// A download that ends before the tool's first readout still shows its whole size as done.
TEST_F(WebSeedDownload, ASmallDownloadShowsItsEnd) {
    fs::path torrent = Publish(SingleFile(1000), "small.torrent");
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_FALSE(w.Edit2.text.empty());
    EXPECT_EQ(w.Edit10.text, w.Edit2.text + u"/" + w.Edit2.text);
    EXPECT_EQ(w.Edit12.text, u"");
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return w.Model.display.title == u"Complete · payload.bin — Quarvel"; }, 3s));
}

TEST_F(WebSeedDownload, OutputFolderWhoseParentIsMissingIsRefused) {
    fs::path torrent = Publish(SingleFile(1000), "t.torrent");
    BrowseAndList(torrent);
    f.form->Model.SetText(f.form->FolderEdit, (f.dir / "no parent" / "x").u16string());
    f.form->DownloadButtonClick();
    std::string said;
    for (const auto& m : f.desktop.messages) said += "[" + testing::U8(m.text) + "]";
    ASSERT_EQ(f.desktop.messages.size(), 1u) << said;
    // The folder and the system's reason, as a warning.
    const std::u16string prefix =
        u"Cannot create folder \"" + (f.dir / "no parent" / "x").u16string() + u"\": ";
    EXPECT_EQ(f.desktop.messages[0].text.rfind(prefix, 0), 0u) << testing::U8(f.desktop.messages[0].text);
    EXPECT_GT(f.desktop.messages[0].text.size(), prefix.size() + 2);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(fs::exists(f.dir / "no parent"));
    EXPECT_FALSE(f.Running());
}

// Damaged torrents: what the window shows is what the tool answers, and nothing hangs.
TEST_F(WebSeedDownload, DamagedTorrents) {
    std::string good = testing::MakeTorrent(SingleFile(5000));
    std::string damagedInfo = good;
    damagedInfo.replace(damagedInfo.find("6:pieces"), 8, "6:pieceX");
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string message;  // after the listing; empty: none
    };
    const Case cases[] = {
        // The reader's reason, not only the tool's refusal.
        {"cut.torrent", good.substr(0, good.size() / 2),
         u"Cannot open file \"cut.torrent\": a text runs past the end (at byte 42)."},
        {"noise.torrent", RandomBytes(3000, 9), u"This file is neither Torrent nor Metalink file."},
        {"empty.torrent", "", u"This file is neither Torrent nor Metalink file."},
        {"info.torrent", damagedInfo,
         u"Cannot open file \"info.torrent\": its pieces are missing or not a text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.desktop.messages.clear();
        fs::path torrent = f.dir / c.name;
        testing::WriteFile(torrent, c.bytes);
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].text, c.message);
        EXPECT_TRUE(f.form->Edit1.text.empty());
        EXPECT_TRUE(f.form->FolderEdit.text.empty());  // no folder is proposed for it
        // A Download press afterwards, even with a folder typed in, creates no folder for it
        // and starts no tool: the job holds no torrent.
        f.form->Model.SetText(f.form->FolderEdit, (f.dir / "typed").u16string());
        f.desktop.messages.clear();
        f.form->DownloadButtonClick();
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].text, u"Please input a torrent file.");
        EXPECT_FALSE(f.Running());
        EXPECT_FALSE(fs::exists(f.dir / "typed"));
        EXPECT_FALSE(fs::exists(f.dir / (std::string(c.name) + ".download")));
    }
}

// A small disk for one test, with 4 MB free, that can be given room later. On Linux a tmpfs of
// its own (the test command runs as root); under Wine the small drive the test command maps to
// a letter (QUARVEL_SMALL_DRIVE), filled but for 4 MB.
struct SmallDisk {
    explicit SmallDisk(const fs::path& where) {
#ifdef _WIN32
        (void)where;
        const wchar_t* drive = _wgetenv(L"QUARVEL_SMALL_DRIVE");
        if (!drive || !*drive) {
            why = "no small drive: the test command maps one where it can mount a tmpfs";
            return;
        }
        path = fs::path(drive) / "small";
        filler = fs::path(drive) / "filler.bin";
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove(filler, ignored);
        ULARGE_INTEGER free{};
        if (!GetDiskFreeSpaceExW(drive, &free, nullptr, nullptr) || free.QuadPart < (8u << 20)) {
            why = "the small drive has no room to fill";
            return;
        }
        const std::size_t fill = static_cast<std::size_t>(free.QuadPart - (4u << 20));
        testing::WriteFile(filler, std::string(fill, 'f'));
        fs::create_directories(path);
        mounted = true;
#else
        path = where;
        fs::create_directories(path);
        std::string command =
            "mount -t tmpfs -o size=4m quarvel-test '" + path.string() + "' 2>/dev/null";
        mounted = std::system(command.c_str()) == 0;
        if (!mounted) why = "cannot mount a 4 MB tmpfs here (needs root)";
#endif
    }
    ~SmallDisk() {
        if (!mounted) return;
#ifdef _WIN32
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove(filler, ignored);
#else
        std::system(("umount -l '" + path.string() + "'").c_str());
#endif
    }
    // Room for the whole download.
    bool Grow() {
#ifdef _WIN32
        std::error_code failed;
        return fs::remove(filler, failed);
#else
        return std::system(("mount -o remount,size=64m '" + path.string() + "'").c_str()) == 0;
#endif
    }
    fs::path path, filler;
    bool mounted = false;
    std::string why;
};

// A full disk ends the run with the tool's own failure: the user is told why and what to do,
// the status stops claiming a speed or a size it cannot know, and once space is freed, Download
// goes on from what is on disk (the control file the full disk left behind is older than the
// content, so the content is checked).
TEST_F(WebSeedDownload, AFullDiskIsReportedAndTheDownloadGoesOnOnceSpaceIsFreed) {
    SmallDisk disk(f.dir / "small");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    const std::size_t size = 20 * 1024 * 1024;
    Publish(SingleFile(size), "big.torrent");
    // On the small disk, so that the folder proposed for it is there.
    const fs::path torrent = disk.path / "big.torrent";
    fs::copy_file(f.dir / "big.torrent", torrent);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    const fs::path out = disk.path / "big.torrent.download";
    EXPECT_EQ(fs::path(w.FolderEdit.text).lexically_normal(), out / "");
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_NE(f.desktop.messages[0].text.find(u"not enough disk space"), std::u16string::npos)
        << testing::U8(f.desktop.messages[0].text);
    EXPECT_EQ(w.Edit12.text, u"");
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    const std::uintmax_t kept = fs::file_size(out / "payload.bin");
    EXPECT_GE(kept, 2u * 1024 * 1024);
    // What is on disk is not known until the next Download checks it (the tool could not save
    // its record on the full disk): no size is claimed, least of all the last readout's.
    EXPECT_EQ(w.Edit10.text, u"");
    // Nor when the torrent is opened again: the record the tool kept is older than the content.
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_TRUE(fs::exists(out / "payload.bin.aria2"));
    EXPECT_EQ(w.Edit10.text, u"");
    EXPECT_EQ(w.Model.display.title.find(u"Paused"), std::u16string::npos);

    ASSERT_TRUE(disk.Grow());
    f.desktop.messages.clear();
    server->ResetServedBytes();
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    ExpectSameContent(layouts[0], out);
    EXPECT_EQ(w.ProgressBar.position, 100);
    std::printf("[ measured ] %.1f MB on disk at the failure; %.1f MB served after it\n",
                kept / 1048576.0, server->ServedBytes() / 1048576.0);
    EXPECT_LE(server->ServedBytes(), size - kept + 1024 * 1024);
}

// The web seed goes away mid-download: the window says the run is waiting for data (not for
// peers: its source is a web seed); when the server comes back, the run goes on by itself
// within a minute.
TEST_F(WebSeedDownload, AStallIsShownAndASourceThatComesBackIsUsedAgain) {
    const std::size_t size = 24 * 1024 * 1024;
    fs::path torrent = Publish(SingleFile(size), "stall.torrent");
    server->SetRate(4 * 1024 * 1024);
    BrowseAndList(torrent);
    TOpenForm& w = *f.form;
    // "Reading …" while listed, then the torrent's name once the title's second is up.
    EXPECT_TRUE(
        f.desktop.RunUntil([&] { return w.Model.display.title == u"payload.bin — Quarvel"; }, 5s));
    w.DownloadButtonClick();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return w.ProgressBar.position >= 20; }, 30s));
    EXPECT_EQ(w.Model.display.progress, TaskbarProgress::Normal);
    EXPECT_NE(w.Model.display.title.find(u"% · payload.bin — Quarvel"), std::u16string::npos);

    const int port = server->Port();
    server.reset();  // the server goes away
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return w.Model.display.title.rfind(u"Waiting for data · ", 0) == 0; }, 30s))
        << testing::U8(w.Model.display.title);
    const double seenAfter =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_GE(seenAfter, kStallMs / 1000.0 - 1);
    const int bar = w.ProgressBar.position;
    EXPECT_EQ(w.Model.display.title,
              u"Waiting for data · " + U(std::to_string(bar)) + u"% · payload.bin — Quarvel");
    EXPECT_TRUE(f.Running());

    server = std::make_unique<testing::SeedServer>(source, port);  // back, with no limit
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return server->ServedBytes() > 0; }, 60s));
    std::printf(
        "[ measured ] stall shown %.1f s after the server stopped; the server was used "
        "again %.1f s after it came back\n",
        seenAfter,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count());
    ASSERT_TRUE(f.RunToEnd(60s));
    ExpectSameContent(layouts[0], f.dir / "stall.torrent.download");
    EXPECT_TRUE(f.desktop.messages.empty());
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return w.Model.display.title == u"Complete · payload.bin — Quarvel"; }, 3s))
        << testing::U8(w.Model.display.title);
}

// A control file the tool cannot use (written for another torrent, or by an older tool: the
// tool stops with "info hash mismatch") is replaced by a check of what is on disk.
TEST_F(WebSeedDownload, AControlFileForAnotherTorrentIsReplacedByACheckOfTheContent) {
    const std::size_t size = 6 * 1024 * 1024;
    testing::TorrentLayout other = SingleFile(size);
    other.files[0].content = RandomBytes(size, 77);
    testing::TorrentLayout layout = SingleFile(size);
    fs::path torrent = Publish(layout, "mine.torrent");
    // Another torrent of the same name, half downloaded and paused, leaves its control file.
    fs::path otherSource = f.dir / "other source";
    testing::SeedServer otherServer(otherSource);
    fs::path otherTorrent = f.dir / "other.torrent";
    testing::PublishWebSeed(otherServer, other, otherTorrent);
    TOpenForm& w = *f.form;
    const fs::path out = f.dir / "shared out";
    otherServer.SetRate(2 * 1024 * 1024);
    BrowseAndList(otherTorrent);
    w.Model.SetText(w.FolderEdit, out.u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return w.ProgressBar.position >= 20; }, 30s));
    w.DownloadButtonClick();  // pause
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_TRUE(fs::exists(out / "payload.bin.aria2"));

    // Our torrent, the same name in the same folder: the control file is not ours. The part of
    // the content on disk that happens to match is kept, the rest fetched.
    BrowseAndList(torrent);
    w.Model.SetText(w.FolderEdit, out.u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty()) << testing::U8(f.desktop.messages[0].text);
    ExpectSameContent(layouts[0], out);
    EXPECT_LE(server->ServedBytes(), size + 512 * 1024);
}

// The peer protocol for real: a seeding aria2c found through opentracker. Also for hybrid v1/v2
// torrents (libtorrent 2's kind), whose info dictionary holds empty-string keys: the info hash
// shown and announced must be the SHA-1 of the info dictionary's bytes as they stand in the
// file, or the tracker and the seeder know no such torrent.
struct PeerCase {
    const char* label;
    bool hybrid;
    bool singleFile;
    bool padded = false;
};

class PeerDownload : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerDownload, FromASeederFoundThroughATracker) {
    const PeerCase& c = GetParam();
    FormFixture f;
    f.UseRealTool();
    testing::TorrentLayout layout;
    layout.name = c.singleFile ? "shared é.bin" : "shared folder";
    layout.pieceLength = 256 * 1024;
    layout.hybrid = c.hybrid;
    layout.singleFile = c.singleFile;
    if (c.padded) {
        layout = PaddedLayout();
    } else if (c.singleFile) {
        layout.files = {{layout.name, RandomBytes(3 * 1024 * 1024 + 1000, 4)}};
    } else {
        layout.files = {{"a é.bin", RandomBytes(3 * 1024 * 1024, 4)},
                        {"b/c.bin", RandomBytes(1024 * 1024 + 77, 5)}};
    }
    testing::LocalTracker tracker(f.dir / "tracker", {testing::InfoHashHex(layout)});
    layout.trackerTiers = {{tracker.AnnounceUrl()}};
    // The hash does not cover the tracker list, so the tracker knows the torrent already.
    fs::path torrent = f.dir / "shared.torrent";
    const std::string metainfo = testing::MakeTorrent(layout);
    testing::WriteFile(torrent, metainfo);
    fs::path seed = f.dir / "seed";
    if (c.singleFile) {
        testing::WriteFile(seed / fs::u8path(layout.name), layout.files[0].content);
    } else {
        testing::WriteContent(layout, seed);
    }
    testing::Seeder seeder(torrent, seed, f.dir / "seeder.log");
    tracker.NamePeers({seeder.Port()});

    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.form->Memo1.lines, std::vector<std::u16string>{U(tracker.AnnounceUrl())});
    EXPECT_EQ(f.form->Edit8.text, U(testing::Hex(testing::Sha1(testing::InfoBytes(metainfo)))));
    EXPECT_EQ(f.form->Edit7.text, c.singleFile ? u"single" : u"multi");
    f.form->DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(std::chrono::seconds(120)));
    EXPECT_EQ(f.form->ProgressBar.position, 100);
    const fs::path out = f.dir / "shared.torrent.download";
    for (const auto& file : layout.files) {
        if (file.attr.find('p') != std::string::npos) continue;  // never written
        fs::path path = c.singleFile ? out / fs::u8path(layout.name)
                                     : out / fs::u8path(layout.name) / fs::u8path(file.path);
        EXPECT_EQ(testing::ReadFile(path), file.content) << file.path;
    }
    if (c.padded) {
        EXPECT_EQ(Entries(out / "padded"),
                  (std::set<std::string>{"a.bin", "sub", "sub/b.bin"}));
    }
    f.form->FormDestroy();
    EXPECT_EQ(testing::ZombieChildCount(), 0);
    EXPECT_FALSE(f.Running());
}

INSTANTIATE_TEST_SUITE_P(Torrents, PeerDownload,
                         ::testing::Values(PeerCase{"v1", false, false},
                                           PeerCase{"HybridSingleFile", true, true},
                                           PeerCase{"HybridMultiFile", true, false},
                                           PeerCase{"HybridPadded", false, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarvel
