// The torrent's job with no window: driven as the form drives it, seen through a recording seat,
// with the stand-in tool and the real system, and a clock of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

// The system first: on Windows its header brings windows.h, whose macros must come before the
// core's names.
// clang-format off
#include "support/FormFixture.h"
// clang-format on
#include "job/TorrentJob.h"
#include "output/Paths.h"
#include "support/ControlFiles.h"
#include "support/ListingKeys.h"
#include "support/RecordingSeat.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct JobFixture {
    JobFixture() {
        folder.PutTool(QUARVEL_FAKE_TOOL);
        system.folder = folder.Delimited();
        seat.tick = [this] { job.Tick(); };
        job.Create();
        seat.calls.clear();
    }
    ~JobFixture() { job.Destroy(); }
    bool RunToEnd() {
        return desktop.RunUntil([this] { return !seat.timer; }, 20s);
    }

    testing::ProgramFolder folder;
    testing::TestSystem system;
    testing::LoopDesktop desktop;
    testing::RecordingSeat seat{desktop};
    TorrentJob job{seat, desktop, system, testing::ListingKeys()};
};

// The job keeps its own state: the seat only shows, and answers nothing but the folder typed.
// Pausing is the job's to know, though the seat never shows it a caption to read back.
TEST(TorrentJob, ListsDownloadsAndPausesThroughItsSeatAlone) {
    JobFixture f;
    const fs::path torrent = testing::FakeToolScript(
        f.folder, "job.torrent", "S print Name: n é\nD save-on-term 50\nD readouts 1000 30\n");
    f.job.OpenTorrent(torrent.u16string());
    EXPECT_TRUE(f.seat.locked);
    EXPECT_FALSE(f.seat.downloadAllowed);  // until the details are read
    EXPECT_TRUE(f.seat.busy);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.seat.calls,
              (std::vector<std::string>{"clear", "source", "lock", "unlock", "details"}));
    EXPECT_EQ(f.seat.source, torrent.u16string());
    EXPECT_EQ(f.seat.details.fields[kName], u"n é");
    EXPECT_EQ(f.seat.folder, ProposedFolder(torrent.u16string()));
    EXPECT_FALSE(f.seat.busy);
    EXPECT_TRUE(f.seat.downloadAllowed);
    // A new phase shows at once, however soon after the last (only the percentage keeps a pace).
    EXPECT_EQ(f.seat.display.title, u"n é — Quarvel");

    const std::u16string out = (f.folder.dir / "out").u16string();
    f.seat.typedFolder = u"  " + out + u"\t";
    f.job.PressDownload();
    EXPECT_EQ(f.seat.folder, out);  // trimmed, as Download takes it
    EXPECT_TRUE(f.seat.pause);
    EXPECT_TRUE(f.seat.content.empty());
    // What the tool writes can be shown in its folder as soon as data comes.
    testing::WriteFile(f.folder.dir / "out" / fs::u8path("n é"), "part");
    ASSERT_TRUE(f.desktop.RunUntil([&] { return f.seat.status.bar > 0; }, 10s));
    EXPECT_EQ(f.seat.status.number, f.job.RunId.substr(0, 6));
    EXPECT_EQ(f.seat.content, (f.folder.dir / "out" / fs::u8path("n é")).u16string());

    f.job.PressDownload();  // Pause
    EXPECT_FALSE(f.seat.pause);
    EXPECT_TRUE(f.seat.status.speed.empty());
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.job.Phase(), JobPhase::Paused);
    EXPECT_GT(f.seat.status.bar, 0);  // the progress stays
    EXPECT_TRUE(f.seat.boxes.empty());
    // The tool was asked to stop, and saves its state before it goes.
    EXPECT_TRUE(
        f.desktop.RunUntil([&] { return fs::exists(f.folder.dir / "job.torrent.saved"); }, 5s));
}

// Stalls and restarts follow the job's clock: a test moves it on instead of waiting half a
// minute. A run whose tool has no connection and gets no data is shown as waiting, then started
// again with what it had shown kept until the new tool reports.
TEST(TorrentJob, StallsAndStartsAgainByTheClockItIsGiven) {
    JobFixture f;
    Clock::time_point now = Clock::now();
    f.job.now = [&] { return now; };
    const fs::path torrent = testing::FakeToolScript(
        f.folder, "job.torrent",
        "S print Name: n\nD print [#{N} 0B/1.0MiB(0%) CN:0 DL:0B]\nD sleep 60000\n");
    f.job.OpenTorrent(torrent.u16string());
    ASSERT_TRUE(f.RunToEnd());
    f.seat.typedFolder = (f.folder.dir / "out").u16string();
    f.job.PressDownload();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return f.seat.status.size == u"0B/1.0MB"; }, 10s));
    EXPECT_EQ(f.job.Phase(), JobPhase::Downloading);

    now += std::chrono::milliseconds(kStallMs) + 1s;
    ASSERT_TRUE(f.desktop.RunUntil([&] { return f.job.Phase() == JobPhase::Stalled; }, 5s));
    EXPECT_EQ(f.seat.display.title, u"Waiting for peers · 0% · n — Quarvel");
    const std::u16string firstRun = f.job.RunId;

    now += std::chrono::milliseconds(kRestartStalledMs);
    ASSERT_TRUE(f.desktop.RunUntil([&] { return f.job.RunId != firstRun; }, 5s));
    EXPECT_TRUE(f.seat.timer);
    EXPECT_EQ(f.seat.status.size, u"0B/1.0MB");
    EXPECT_TRUE(f.seat.boxes.empty());
    f.job.PressDownload();
    ASSERT_TRUE(f.RunToEnd());
}

// The tool removes its control file once the content is whole: a run that ends with it still
// standing ended early, however it ended (a killed tool's code is 0 under Wine) and whatever
// the lengths on disk say, and its saved state stays for the next Download. A run that seeded
// had the tool's word that the content is whole (it keeps the file while it seeds).
TEST(TorrentJob, ARunThatLeavesItsControlFileIsNotComplete) {
    const struct {
        const char* left;  // what the tool leaves beside the content before it exits with 0
        bool seeded;
        bool complete;
    } cases[] = {
        {"fake.aria2", false, false},
        {"fake.aria2__temp", false, false},  // a save cut short
        {"fake.aria2", true, true},
        {nullptr, false, true},
    };
    // The listing names the info the fake torrent carries, so the job plans its one file.
    const std::string hash =
        testing::Hex(testing::Sha1("d6:lengthi0e4:name4:fake12:piece lengthi16384e6:pieces0:e"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left ? c.left : "nothing") + (c.seeded ? ", seeded" : ""));
        JobFixture f;
        const fs::path torrent = testing::FakeToolScript(
            f.folder, "job.torrent",
            "S print Name: fake\nS print Info Hash: " + hash + "\n" +
                (c.seeded ? "D print [#{N} SEED(0.0) CN:0 SD:0]\nD sleep 300\n" : "") +
                (c.left ? "D write " + std::string(c.left) + "\n" : "") + "D exit 0\n");
        f.job.OpenTorrent(torrent.u16string());
        ASSERT_TRUE(f.RunToEnd());
        const fs::path out = f.folder.dir / "out";
        fs::create_directories(out);
        testing::WriteFile(out / "fake", "");  // the torrent's one file, at its length
        f.seat.typedFolder = out.u16string();
        f.job.PressDownload();
        ASSERT_TRUE(f.RunToEnd());
        f.desktop.RunFor(100ms);  // a box is shown once the tick is over
        EXPECT_EQ(f.job.Phase(), c.complete ? JobPhase::Complete : JobPhase::Failed);
        ASSERT_EQ(f.seat.notices.size(), 1u);
        EXPECT_EQ(f.seat.notices[0].failed, !c.complete);
        // What is on disk can be shown in its folder, complete or not.
        EXPECT_EQ(f.seat.content, (out / "fake").u16string());
        if (c.complete) {
            EXPECT_TRUE(f.seat.boxes.empty());
        } else {
            ASSERT_EQ(f.seat.boxes.size(), 1u);
            EXPECT_EQ(f.seat.boxes[0].second, kStoppedUnexpectedlyText);
            EXPECT_TRUE(fs::exists(out / c.left));
        }
    }
}

// A torrent named on the command line relative to where the terminal stands is taken by its
// absolute path: the folder proposed beside it, and what is shown in the file manager later, are
// whole paths.
TEST(TorrentJob, ARelativePathIsMadeAbsoluteWhereItIsTaken) {
    JobFixture f;
    const fs::path torrent =
        testing::FakeToolScript(f.folder, "rel.torrent", "S print Name: n\nD exit 0\n");
    const fs::path before = fs::current_path();
    fs::current_path(f.folder.dir);
    f.job.OpenArguments({u"rel.torrent"});
    fs::current_path(before);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(f.seat.boxes.empty());
    EXPECT_EQ(f.seat.source, torrent.u16string());
    EXPECT_EQ(f.seat.folder, ProposedFolder(torrent.u16string()));
    f.seat.typedFolder = f.seat.folder;
    f.job.PressDownload();
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(fs::path(f.seat.content).is_absolute()) << testing::U8(f.seat.content);
}

// A folder that cannot be made is named, with the system's reason, as a warning; and the status
// of a download into another folder, complete as it was, is no longer shown as this one's.
TEST(TorrentJob, AFolderThatCannotBeMadeIsNamedAndTheStatusIsTheTorrentsShown) {
    JobFixture f;
    const fs::path torrent = testing::FakeToolScript(
        f.folder, "job.torrent",
        "S print Name: n\nD print [#{N} SEED(0.0) CN:0 SD:0]\nD sleep 100\nD exit 0\n");
    f.job.OpenTorrent(torrent.u16string());
    ASSERT_TRUE(f.RunToEnd());
    f.seat.typedFolder = (f.folder.dir / "out").u16string();
    f.job.PressDownload();
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.job.Phase(), JobPhase::Complete);
    EXPECT_EQ(f.seat.status.bar, 100);

    // Its parent is a file: no folder can be made there.
    testing::WriteFile(f.folder.dir / "plain", "");
    const std::u16string folder = (f.folder.dir / "plain" / "out").u16string();
    f.seat.typedFolder = folder;
    f.job.PressDownload();
    ASSERT_EQ(f.seat.boxes.size(), 1u);
    EXPECT_EQ(f.seat.boxes[0].first, MessageIcon::Warning);
    const std::u16string named = u"Cannot create folder \"" + folder + u"\": ";
    EXPECT_EQ(f.seat.boxes[0].second.rfind(named, 0), 0u) << testing::U8(f.seat.boxes[0].second);
    EXPECT_GT(f.seat.boxes[0].second.size(), named.size() + 2);
    EXPECT_EQ(f.seat.status.bar, 0);
    EXPECT_TRUE(f.seat.status.size.empty());
    EXPECT_EQ(f.seat.display.title, u"n — Quarvel");
    EXPECT_FALSE(f.seat.timer);
}

// A control file the tool refuses though the program took it (a reason of the tool's own, a file
// changed in between) is set aside, the user is told so, and the next Download has the tool
// check what is on disk instead: nothing is lost, and Download can go on. (The tool's refusal
// is the stand-in's: the real tool and the program refuse alike, row for row.)
TEST(TorrentJob, AControlFileTheToolRefusesIsSetAsideAndDownloadGoesOn) {
    JobFixture f;
    const std::string info = "d6:lengthi0e4:name4:fake12:piece lengthi16384e6:pieces0:e";
    const std::string listing =
        "S print Name: fake\nS print Info Hash: " + testing::Hex(testing::Sha1(info)) + "\n";
    const fs::path torrent = testing::FakeToolScript(
        f.folder, "job.torrent",
        listing +
            "D print Exception: [DefaultBtProgressInfoFile.cc:279] errorCode=1 total length "
            "mismatch. expected: 0, actual: 1\nD exit 1\n");
    f.job.OpenTorrent(torrent.u16string());
    ASSERT_TRUE(f.RunToEnd());
    const fs::path out = f.folder.dir / "out";
    fs::create_directories(out);
    testing::WriteFile(out / "fake", "");
    std::string hash;
    for (char c : testing::Sha1(info)) hash += c;
    testing::WriteFile(out / "fake.aria2", testing::ControlFile(hash, 16384, 0, ""));
    f.seat.typedFolder = out.u16string();
    f.job.PressDownload();
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.seat.boxes.size(), 1u);
    EXPECT_EQ(f.seat.boxes[0].second,
              u"The download tool could not use its record of this download (\"fake.aria2\" in "
              u"the output folder), so it has been set aside as \"fake.aria2.refused\". Press "
              u"Download to go on: what is on disk is checked first, and nothing already "
              u"downloaded is fetched again.");
    EXPECT_FALSE(fs::exists(out / "fake.aria2"));
    EXPECT_TRUE(fs::exists(out / "fake.aria2.refused"));

    // The next run checks what is there first.
    testing::FakeToolScript(f.folder, "job.torrent", listing + "D args\nD exit 0\n");
    f.seat.boxes.clear();
    f.job.PressDownload();
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(f.seat.boxes.empty());
    EXPECT_NE(testing::ReadFile(fs::path(torrent) += ".args").find("--check-integrity=true"),
              std::string::npos);
    EXPECT_EQ(f.job.Phase(), JobPhase::Complete);
}

}  // namespace
}  // namespace quarvel
