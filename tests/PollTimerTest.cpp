// The tick that carries a run from its start to its end: ends, pauses, stopping the tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FormFixture;
using testing::U;

// Starts a download run of a fake-tool script, with the folder in place.
void StartDownload(FormFixture& f, const std::string& script) {
    f.form->Job.TorrentPath = f.Script("job.torrent", script).u16string();
    f.form->Model.SetText(f.form->FolderEdit, (f.dir / "out").u16string());
    f.form->DownloadButtonClick();
    ASSERT_TRUE(f.AwaitTool());
}

void WaitForExit(uint32_t pid) {
    for (int i = 0; i < 500 && testing::ProcessAlive(pid); ++i) std::this_thread::sleep_for(10ms);
}

// One manual tick in each state of a run, one row a case.
TEST(TimerTimer, OneTickInEachStateOfARun) {
    struct Case {
        const char* note;
        int32_t mode;
        std::string script;
        bool waitForExit;
        bool pause;
        bool ends;
        std::u16string shown;  // ListingText, or Edit14 in a download
        std::u16string message;
    };
    const std::string readout = "print [#{N} 1B/2B(50%) CN:1 DL:1B]\n";
    const Case cases[] = {
        {"listing, output waiting", rmListing, "print Name: n\nsleep 3000\n", false, false, false,
         u"Name: n\n", u""},
        {"listing, nothing yet", rmListing, "sleep 3000\n", false, false, false, u"", u""},
        {"listing, exited with output left", rmListing, "print Name: n\n", true, false, false,
         u"Name: n\n", u""},
        {"listing, exited with code 2", rmListing, "exit 2\n", true, false, true, u"",
         u"Cannot open file \"job.torrent\"."},
        {"download, output waiting", rmDownload, readout + "sleep 3000\n", false, false, false,
         u"{N}", u""},
        {"download, nothing yet", rmDownload, "sleep 3000\n", false, false, false, u"", u""},
        {"download, exited with an error code", rmDownload, "exit 5\n", true, false, true, u"",
         u"The download stopped: its sources did not answer in time. Press Download to go on "
         u"from what is already downloaded."},
        {"download, paused while running", rmDownload, readout + "sleep 3000\n", false, true, true,
         u"", u""},
        {"download, paused after the tool exited", rmDownload, readout, true, true, true, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        FormFixture f;
        f.UseFakeTool();
        f.desktop.automaticTicks = false;
        TOpenForm& w = *f.form;
        if (c.mode == rmListing) {
            f.Browse(f.Script("job.torrent", c.script));
        } else {
            StartDownload(f, c.script);
        }
        ASSERT_TRUE(f.Running());
        uint32_t pid = f.ToolPid();
        if (c.waitForExit) WaitForExit(pid);
        if (!c.shown.empty()) {
            ASSERT_TRUE(f.WaitForOutput(1));
        }
        std::this_thread::sleep_for(50ms);
        if (c.pause) w.DownloadButtonClick();
        f.desktop.Tick();
        EXPECT_EQ(!f.Running(), c.ends);
        const std::u16string shown =
            c.shown == u"{N}" ? w.Job.RunId.substr(0, 6) : c.shown;  // the run's own number
        EXPECT_EQ(c.mode == rmListing ? w.Job.ListingText : w.Edit14.text, shown);
        if (c.message.empty()) {
            EXPECT_TRUE(f.desktop.messages.empty());
        } else {
            ASSERT_EQ(f.desktop.messages.size(), 1u);
            EXPECT_EQ(f.desktop.messages[0].text, c.message);
        }
        EXPECT_EQ(w.Job.RunMode, c.mode);
        EXPECT_EQ(w.DownloadButton.caption,
                  c.ends || c.mode == rmListing || c.pause ? u"Download" : u"Pause");
        EXPECT_EQ(w.FileButton.enabled, c.ends);
    }
}

TEST(TimerTimer, IdleTickAndNestedTickDoNothing) {
    FormFixture f;
    f.UseFakeTool();
    f.desktop.automaticTicks = false;
    TOpenForm& w = *f.form;
    w.TimerTimer();  // idle
    EXPECT_FALSE(w.Job.TickBusy);

    f.Browse(f.Script("t.torrent", "print Name: n\nsleep 3000\n"));
    ASSERT_TRUE(f.WaitForOutput(8));
    bool busyInside = false;
    std::u16string textInside = u"unset";
    f.desktop.whileProcessingMessages = [&] {
        f.desktop.whileProcessingMessages = nullptr;
        busyInside = w.Job.TickBusy;
        w.TimerTimer();  // a tick that comes inside a tick
        textInside = w.Job.ListingText;
    };
    f.desktop.Tick();
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(textInside, u"");  // the nested tick read nothing
    EXPECT_EQ(w.Job.ListingText, u"Name: n\n");
    EXPECT_FALSE(w.Job.TickBusy);
}

TEST(Pause, StopsTheToolOnTheNextTickAndKeepsTheProgress) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    StartDownload(f, "save-on-term 100\nreadouts 1000 30\n");
    fs::path saved = f.dir / "job.torrent.saved";
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    ASSERT_TRUE(f.desktop.RunUntil([&] { return w.ProgressBar.position >= 3; }, 10s));
    EXPECT_EQ(w.Edit14.text, w.Job.RunId.substr(0, 6));
    EXPECT_EQ(w.Edit12.text, u"1KBs");
    uint32_t pid = f.ToolPid();

    w.DownloadButtonClick();  // Pause
    EXPECT_TRUE(w.Edit12.text.empty());
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    std::u16string size = w.Edit10.text;
    int bar = w.ProgressBar.position;

    f.desktop.automaticTicks = false;
    f.desktop.Tick();
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(w.FolderButton.enabled);
    EXPECT_EQ(w.Edit10.text, size);
    EXPECT_EQ(w.ProgressBar.position, bar);
    const std::u16string firstNumber = w.Job.RunId.substr(0, 6);
    EXPECT_EQ(w.Edit14.text, firstNumber);
    // The tool was asked to stop and saves its state; the loop reaps it.
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return !testing::ProcessAlive(pid) && testing::ZombieChildCount() == 0; }, 5s));
    EXPECT_TRUE(fs::exists(saved));

    // Resuming is a new run with the same arguments: its status starts afresh and then shows
    // what the tool reports.
    f.desktop.automaticTicks = true;
    w.DownloadButtonClick();
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    EXPECT_EQ(w.ProgressBar.position, 0);
    EXPECT_TRUE(w.Edit14.text.empty());
    EXPECT_TRUE(w.Edit10.text.empty());
    ASSERT_TRUE(f.desktop.RunUntil([&] { return w.Edit12.text == u"1KBs"; }, 10s));
    EXPECT_GE(w.ProgressBar.position, 1);
    EXPECT_EQ(w.Edit14.text, w.Job.RunId.substr(0, 6));  // a new run has an id of its own
    EXPECT_NE(w.Edit14.text, firstNumber);
}

TEST(Pause, PressedWhileTheTickProcessesMessagesTakesEffectInThatTick) {
    FormFixture f;
    f.UseFakeTool();
    f.desktop.automaticTicks = false;
    TOpenForm& w = *f.form;
    StartDownload(f, "readouts 1000 30\n");
    std::this_thread::sleep_for(100ms);
    f.desktop.whileProcessingMessages = [&] {
        f.desktop.whileProcessingMessages = nullptr;
        w.DownloadButtonClick();
    };
    f.desktop.Tick();
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(w.Edit14.text.empty());  // nothing was read after the pause
}

TEST(Pause, DownloadBeforeTheTickStopsThePausedToolFirst) {
    FormFixture f;
    f.UseFakeTool();
    f.desktop.automaticTicks = false;
    TOpenForm& w = *f.form;
    StartDownload(f, "save-on-term 300\nreadouts 1000 30\n");
    ASSERT_TRUE(f.WaitForOutput(1));  // its stop handler is in place
    uint32_t first = f.ToolPid();
    w.DownloadButtonClick();  // Pause
    w.DownloadButtonClick();  // Download again before any tick
    EXPECT_FALSE(testing::ProcessAlive(first));
    ASSERT_TRUE(f.AwaitTool());
    EXPECT_TRUE(fs::exists(f.dir / "job.torrent.saved"));  // it stopped with its state saved
    EXPECT_NE(f.ToolPid(), first);
    EXPECT_TRUE(testing::ProcessAlive(f.ToolPid()));
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
}

// Pause pressed while what is on disk is still being looked at, before the tool is started:
// no tool is started at all, and the window is as after a pause.
TEST(Pause, PressedBeforeTheToolStartedStartsNone) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    f.form->Job.TorrentPath =
        f.Script("job.torrent", "write started\nreadouts 1000 30\n").u16string();
    w.Model.SetText(w.FolderEdit, (f.dir / "out").u16string());
    w.DownloadButtonClick();
    ASSERT_EQ(f.ToolPid(), 0u);
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    w.DownloadButtonClick();  // Pause
    ASSERT_TRUE(f.RunToEnd(5s));
    f.desktop.RunFor(200ms);
    EXPECT_FALSE(fs::exists(f.dir / "out" / "started"));
    EXPECT_EQ(w.Job.ToolProcess, 0u);
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(w.FileButton.enabled);
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(testing::ChildProcessCount(), 0);
}

TEST(Pause, ToolThatIgnoresTheStopRequestIsKilledAfterTheGraceTime) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    StartDownload(f, "ignore-term\nreadouts 100000 30\n");
    ASSERT_TRUE(f.desktop.RunUntil([&] { return w.ProgressBar.position > 0; }, 10s));
    uint32_t pid = f.ToolPid();
    w.DownloadButtonClick();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !f.Running(); }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // the window did not wait for it
    EXPECT_TRUE(testing::ProcessAlive(pid));
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(pid); }, 10s));
    EXPECT_EQ(testing::ZombieChildCount(), 0);
}

TEST(Closing, StopsARunningToolWithItsStateSaved) {
    for (const char* script :
         {"save-on-term 200\nreadouts 100000 30\n", "ignore-term\nreadouts 100000 30\n"}) {
        SCOPED_TRACE(script);
        FormFixture f;
        f.UseFakeTool();
        StartDownload(f, script);
        ASSERT_TRUE(f.desktop.RunUntil([&] { return f.form->ProgressBar.position > 0; }, 10s));
        uint32_t pid = f.ToolPid();
        f.form->FormDestroy();
        EXPECT_FALSE(testing::ProcessAlive(pid));
        EXPECT_EQ(testing::ZombieChildCount(), 0);
        EXPECT_EQ(f.form->Job.ToolExitCode, kStillActive);  // it was still running when released
        if (std::string(script).rfind("save", 0) == 0) {
            EXPECT_TRUE(fs::exists(f.dir / "job.torrent.saved"));
        }
    }
}

TEST(Runs, FloodingToolNeitherFreezesTheWindowNorOutlivesThePause) {
    FormFixture f;
    f.UseFakeTool();
    f.desktop.automaticTicks = false;
    TOpenForm& w = *f.form;
    StartDownload(f, "flood\n");
    for (int i = 0; i < 5; ++i) {
        f.desktop.RunFor(100ms);
        std::u16string text = w.Job.DrainOutput();
        EXPECT_LE(text.size(), OutputPump::kDrainLimit);
    }
    uint32_t pid = f.ToolPid();
    w.DownloadButtonClick();
    f.desktop.Tick();
    EXPECT_FALSE(f.Running());
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(pid); }, 5s));
}

TEST(Runs, ManyRunsLeakNoDescriptorAndLeaveNoZombie) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    fs::path torrent = f.Script("t.torrent", "print Name: n\nexit 0\n");
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    const int descriptors = testing::OpenDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        if (i % 2 == 0) {
            f.Browse(torrent);
        } else {
            w.Model.SetText(w.FolderEdit, (f.dir / "out").u16string());
            w.DownloadButtonClick();
        }
        ASSERT_TRUE(f.RunToEnd());
    }
    // A run can end before its tool's process has (the pipe closes first); the loop then
    // watches for the exit and reaps it.
    f.desktop.RunUntil(
        [&] {
            return testing::OpenDescriptorCount() <= descriptors && f.desktop.WatchCount() == 0;
        },
        3s);
#ifdef _WIN32
    // The system's own handles (a thread pool's) may come and go meanwhile.
    EXPECT_LE(testing::OpenDescriptorCount(), descriptors);
#else
    EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
#endif
    EXPECT_EQ(testing::ZombieChildCount(), 0);
    EXPECT_EQ(f.desktop.WatchCount(), 0u);
}

// The same folder by another way in: a bind mount of it on Linux (root only), a folder link to
// it on Windows (a symbolic link: Wine gives another drive letter a volume of its own, which
// Windows does not). Gone with the test.
class SecondWayIn {
  public:
    explicit SecondWayIn(const fs::path& folder, const fs::path& at) {
#ifdef _WIN32
        if (!CreateSymbolicLinkW(at.wstring().c_str(), folder.wstring().c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY |
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            why = "no folder link could be made (needs the right to make symbolic links)";
            return;
        }
        path_ = at;
        // Wine makes the link but does not open the folder through it.
        HANDLE through = CreateFileW(at.wstring().c_str(), 0, 7, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool opens = through != INVALID_HANDLE_VALUE &&
                           GetFileInformationByHandle(through, &info) &&
                           (info.dwVolumeSerialNumber | info.nFileIndexHigh | info.nFileIndexLow) != 0;
        if (through != INVALID_HANDLE_VALUE) CloseHandle(through);
        if (!opens) {
            RemoveDirectoryW(at.wstring().c_str());
            path_.clear();
            why = "this system makes folder links but does not open folders through them (Wine)";
        }
#else
        fs::create_directories(at);
        const std::string command =
            "mount --bind '" + folder.string() + "' '" + at.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) == 0)
            path_ = at;
        else
            why = "cannot bind-mount a folder here (needs root)";
#endif
    }
    ~SecondWayIn() {
        if (path_.empty()) return;
#ifdef _WIN32
        RemoveDirectoryW(path_.wstring().c_str());
#else
        std::system(("umount '" + path_.string() + "'").c_str());
#endif
    }
    const fs::path& Path() const { return path_; }
    std::string why;

  private:
    fs::path path_;
};

// Two windows never download the same torrent into the same folder at once, however the folder
// is spelled or reached: the second is told and starts nothing, until the first run's tool has
// ended. Another folder is no conflict.
TEST(Runs, TwoWindowsNeverWriteTheSameFilesAtOnce) {
    FormFixture first;
    first.UseFakeTool();
    StartDownload(first, "save-on-term 100\nreadouts 100000 30\n");
    ASSERT_TRUE(first.Running());
    const std::u16string torrent = first.form->Job.TorrentPath;
    const fs::path out = first.dir / "out";
    const std::u16string folder = out.u16string();
    // Other spellings of the same folder.
    fs::create_directory(first.dir / "sub");
    std::vector<std::u16string> aliases = {
        folder + kPathDelimiter,
        (out / ".").u16string(),
        (first.dir / "sub" / ".." / "out").u16string(),
    };
#ifdef _WIN32
    std::u16string upper = folder;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    aliases.push_back(upper);
#else
    fs::create_directory_symlink(out, first.dir / "link");
    aliases.push_back((first.dir / "link").u16string());
    aliases.push_back((first.dir / "link" / ".." / "link" / "").u16string());
#endif
    fs::create_directories(out);
    const SecondWayIn other(out, first.dir / "bound");
    if (other.Path().empty())
        std::printf("[ not run  ] the same folder by another way in: %s\n", other.why.c_str());
    else
        aliases.push_back(other.Path().u16string());

    FormFixture second;
    second.UseFakeTool();
    auto press = [&](FormFixture& window, const std::u16string& into) {
        window.form->Job.TorrentPath = torrent;
        window.form->Model.SetText(window.form->FolderEdit, into);
        window.desktop.messages.clear();
        window.form->DownloadButtonClick();
    };
    auto refused = [&](FormFixture& window) {
        const auto& messages = window.desktop.messages;
        return messages.size() == 1 && messages[0].icon == MessageIcon::Information &&
               messages[0].text ==
                   u"This torrent is already being downloaded into this folder by another "
                   u"Quarvel window." &&
               !window.Running() && window.form->DownloadButton.caption == u"Download" &&
               window.form->FileButton.enabled;
    };
    for (const auto& alias : aliases) {
        press(second, alias);
        EXPECT_TRUE(refused(second)) << testing::U8(alias);
    }

    press(second, (second.dir / "elsewhere").u16string());
    EXPECT_TRUE(second.desktop.messages.empty());
    EXPECT_TRUE(second.Running());
    second.form->DownloadButtonClick();  // pause
    ASSERT_TRUE(second.RunToEnd());

    // Once the first window's run has ended and its tool is gone, the folder is free.
    const uint32_t pid = first.ToolPid();
    first.form->DownloadButtonClick();
    ASSERT_TRUE(first.RunToEnd());
    // (The lock goes when the loop has seen the tool end, not when the tool exits.)
    ASSERT_TRUE(first.desktop.RunUntil(
        [&] { return !testing::ProcessAlive(pid) && first.form->Job.RunLock == 0; }, 10s));
    // The other way round: the second window now holds the folder by another spelling.
    press(second, aliases.back());
    EXPECT_TRUE(second.desktop.messages.empty());
    ASSERT_TRUE(second.Running());
    press(first, folder);
    EXPECT_TRUE(refused(first));
    second.form->DownloadButtonClick();
    ASSERT_TRUE(second.RunToEnd());
}

// A finished download is told once, when the tool starts to seed it (which may go on for hours),
// not again at each seeding readout or when the run ends; the next Download tells again.
TEST(Runs, ACompleteDownloadIsToldOnceWhenSeedingStarts) {
    struct Notices : ModelObserver {
        std::vector<std::u16string> texts;
        void ControlChanged(const Control&, Change) override {}
        void RunEnded(const RunNotice& notice) override {
            texts.push_back(notice.text);
            paths.push_back(notice.path);
        }
        std::vector<std::u16string> paths;
    } notices;
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    w.Model.SetObserver(&notices);
    const std::string script =
        "D print [#{N} 5.0MiB/10MiB(50%) CN:1 DL:1.0MiB]\n"
        "D sleep 200\n"
        "D print [#{N} SEED(0.0) CN:0 SD:0]\n"
        "D sleep 400\n"
        "D print [#{N} SEED(0.0) CN:0 SD:0]\n"
        "D sleep 400\n"
        "D exit 0\n";
    const std::vector<std::u16string> once = {u"movie is complete."};
    // Listed first: the notice names the torrent as its details do.
    f.Browse(f.Script("job.torrent", "S print Name: movie\n" + script));
    ASSERT_TRUE(f.RunToEnd());
    w.Model.SetText(w.FolderEdit, (f.dir / "out").u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !notices.texts.empty(); }, 30s));
    EXPECT_TRUE(f.Running());  // told while the tool seeds on
    // The notice and the window lead to what was written.
    const std::u16string written = (f.dir / "out" / "movie").u16string();
    EXPECT_EQ(notices.paths, std::vector<std::u16string>{written});
    EXPECT_EQ(w.Model.contentPath, written);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(notices.texts, once);
    EXPECT_TRUE(f.desktop.RunUntil(
        [&] { return w.Model.display.title == u"Complete · movie — Quarvel"; }, 5s));

    w.DownloadButtonClick();
    EXPECT_TRUE(w.Model.contentPath.empty());  // until it is complete again
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(notices.texts.size(), 2u);
    EXPECT_EQ(w.Model.contentPath, written);
    w.Job.ResetJob();
    EXPECT_TRUE(w.Model.contentPath.empty());
    w.Model.SetObserver(nullptr);
}

TEST(Runs, ChoosingAnotherTorrentAfterADownloadStartsTheStatusAfresh) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    StartDownload(f, "readouts 30 1\n");
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_GT(w.ProgressBar.position, 0);
    EXPECT_FALSE(w.Edit10.text.empty());
    f.Browse(f.Script("other.torrent", "sleep 200\n"));
    EXPECT_EQ(w.ProgressBar.position, 0);
    EXPECT_TRUE(w.Edit10.text.empty());
    EXPECT_TRUE(w.Edit14.text.empty());
    ASSERT_TRUE(f.RunToEnd());
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// A press of DownloadButton in each state of a job, one row a case.
TEST(DownloadButton, OnePressInEachStateOfAJob) {
    struct Case {
        const char* note;
        std::function<void(FormFixture&)> reach;  // brings the window into the state
        std::u16string message;                   // shown by the press; empty: none
        bool runningAfter;
        int32_t modeAfter;
        const char16_t* captionAfter;
    };
    const std::string script = "S print Name: n\nD save-on-term 50\nD readouts 100000 30\n";
    auto listed = [script](FormFixture& f) {
        f.Browse(f.Script("job.torrent", script));
        ASSERT_TRUE(f.RunToEnd());
    };
    auto downloading = [listed](FormFixture& f) {
        listed(f);
        f.form->DownloadButtonClick();
        ASSERT_TRUE(f.desktop.RunUntil([&] { return f.form->ProgressBar.position > 0; }, 10s));
    };
    const Case cases[] = {
        {"no torrent chosen", [](FormFixture&) {}, u"Please input a torrent file.", false, rmIdle,
         u"Download"},
        {"the chosen file has gone",
         [listed](FormFixture& f) {
             listed(f);
             fs::remove(f.dir / "job.torrent");
         },
         u"Please input a torrent file.", false, rmListing, u"Download"},
        {"listing running",
         [](FormFixture& f) { f.Browse(f.Script("job.torrent", "sleep 300\n")); },
         u"Cannot create folder: no output folder is given. Type one, or choose one with Select.", true, rmListing, u"Download"},
        {"listing ended, details shown", listed, u"", true, rmDownload, u"Pause"},
        {"listing ended, file could not be opened",
         [](FormFixture& f) {
             f.Browse(f.Script("job.torrent", "S exit 1\n"));
             ASSERT_TRUE(f.RunToEnd());
             f.desktop.messages.clear();
         },
         u"Please input a torrent file.", false, rmListing, u"Download"},
        {"download running: Pause", downloading, u"", true, rmDownload, u"Download"},
        {"paused, tick not yet come",
         [downloading](FormFixture& f) {
             downloading(f);
             f.form->DownloadButtonClick();
         },
         u"", true, rmDownload, u"Pause"},
        {"paused, tool stopped",
         [downloading](FormFixture& f) {
             downloading(f);
             f.form->DownloadButtonClick();
             ASSERT_TRUE(f.RunToEnd());
         },
         u"", true, rmDownload, u"Pause"},
        {"download ended by itself",
         [](FormFixture& f) {
             f.Browse(f.Script("job.torrent", "S print Name: n\nD readouts 2 1\n"));
             ASSERT_TRUE(f.RunToEnd());
             f.form->DownloadButtonClick();
             ASSERT_TRUE(f.RunToEnd());
         },
         u"", true, rmDownload, u"Pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        FormFixture f;
        f.UseFakeTool();
        c.reach(f);
        ASSERT_TRUE(f.desktop.messages.empty());
        uint32_t before = f.ToolPid();
        f.form->DownloadButtonClick();
        if (c.message.empty()) {
            EXPECT_TRUE(f.desktop.messages.empty());
        } else {
            ASSERT_EQ(f.desktop.messages.size(), 1u);
            EXPECT_EQ(f.desktop.messages[0].text, c.message);
        }
        EXPECT_EQ(f.Running(), c.runningAfter);
        EXPECT_EQ(f.form->Job.RunMode, c.modeAfter);
        EXPECT_EQ(f.form->DownloadButton.caption, c.captionAfter);
        // At most one tool: a tool that was replaced has ended.
        if (before != 0 && f.ToolPid() != before) {
            EXPECT_FALSE(testing::ProcessAlive(before));
        }
    }
}

}  // namespace
}  // namespace quarvel
