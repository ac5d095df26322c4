// The window's logic driven as the front end drives it: start-up, locking, the commands.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <filesystem>
#include <set>

#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::FormFixture;
using testing::U;
using namespace std::chrono_literals;

// Before the window's creation every pipe end holds 0, a descriptor the program does not own
// (its standard input): creating, releasing and closing a window that never ran closes none.
TEST(TOpenForm, AWindowThatNeverRanClosesNothingItDoesNotOwn) {
    const int before = testing::OpenDescriptorCount();
    {
        FormFixture f;
        f.form->Job.ReleaseRun();
        f.form->Job.ReleaseRun();
        f.form->FormDestroy();
    }
#ifndef _WIN32
    EXPECT_EQ(testing::OpenDescriptorCount(), before);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
#else
    (void)before;
#endif
}

// A run locks what could change the job (the file and folder choices) and the details it is
// reading, and nothing of the status it shows or the button that pauses it. The two lists are
// greyed but stay usable: read-only, they can be read and scrolled meanwhile.
TEST(SetControlsEnabled, LocksTheFileDetailAndFolderGroups) {
    FormFixture f;
    TOpenForm& w = *f.form;
    auto inLockedGroup = [&](const Control& c) {
        for (const Control* p = &c; !p->parent.empty();) {
            p = &w.Model.Get(p->parent);
            if (p->name == "FileGroupBox" || p->name == "DetailGroupBox" ||
                p->name == "FolderGroupBox")
                return c.kind != ControlKind::Label;
        }
        return false;
    };
    for (int round = 0; round < 2; ++round) {  // twice in a row acts like once
        w.SetControlsEnabled(false);
        for (const auto& c : w.Model.Controls()) {
            if (c->kind == ControlKind::Timer) continue;
            const bool locked = inLockedGroup(*c);
            EXPECT_EQ(c->enabled, !locked || c->kind == ControlKind::Memo) << c->name;
            const bool greyed = locked && c->kind != ControlKind::Button;
            EXPECT_EQ(c->color, greyed ? ColorRole::ButtonFace : ColorRole::Window) << c->name;
        }
    }
    w.Model.SetCaption(w.DownloadButton, u"Pause");
    w.SetControlsEnabled(false);
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");  // locking never touches the caption
    w.SetControlsEnabled(true);
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    for (const auto& c : w.Model.Controls()) {
        if (c->kind == ControlKind::Timer) continue;
        EXPECT_TRUE(c->enabled) << c->name;
        EXPECT_EQ(c->color, ColorRole::Window) << c->name;
    }
}

TEST(Browse, CancelLeavesEverythingAsItWas) {
    FormFixture f;
    TOpenForm& w = *f.form;
    w.Model.SetText(w.FolderEdit, u"/somewhere");
    w.Model.SetText(w.Edit1, u"name");
    w.Model.SetText(w.FileEdit, u"/old.torrent");
    f.desktop.fileAnswers.push_back(std::nullopt);
    w.FileButtonClick();
    EXPECT_EQ(w.FolderEdit.text, u"/somewhere");
    EXPECT_EQ(w.Edit1.text, u"name");
    EXPECT_EQ(w.FileEdit.text, u"/old.torrent");
    EXPECT_TRUE(f.desktop.messages.empty());
    // The dialog offered torrents, as the window's dialog describes them.
    ASSERT_TRUE(f.desktop.lastFileDialog);
    EXPECT_EQ(f.desktop.lastFileDialog->filter, u"Torrent Files (*.torrent)|*.torrent");
    EXPECT_EQ(f.desktop.lastFileDialog->defaultExt, u"torrent");
}

TEST(Browse, MissingToolShowsThePathAndAsksForReinstall) {
    for (int variant = 0; variant < 2; ++variant) {
        FormFixture f;
        if (variant == 1) f.UseToolDirectory();  // a folder named like the tool is no tool
        TOpenForm& w = *f.form;
        w.Model.SetText(w.Edit1, u"stale");
        f.Browse(f.dir / "x y.torrent");
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(f.desktop.messages[0].text, u"Please reinstall.");
        EXPECT_EQ(w.FileEdit.text, (f.dir / "x y.torrent").u16string());
        EXPECT_EQ(w.Job.TorrentPath, w.FileEdit.text);
        EXPECT_EQ(w.Job.TorrentName, u"x y.torrent");
        EXPECT_TRUE(w.Edit1.text.empty());
        EXPECT_FALSE(w.Timer.enabled);
    }
}

TEST(Browse, ToolThatCannotStartReportsFailedAfterUnlocking) {
    FormFixture f;
    f.UseToolFile(/*executable=*/false);
    TOpenForm& w = *f.form;
    bool unlockedWhenShown = false;
    f.desktop.whileMessageShown = [&] { unlockedWhenShown = w.FileButton.enabled; };
    f.Browse(f.dir / "a.torrent");
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Failed.");
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(unlockedWhenShown);
    EXPECT_FALSE(w.Timer.enabled);
    EXPECT_EQ(w.Job.ToolProcess, 0u);
    EXPECT_EQ(w.Job.RunMode, rmListing);
}

// A download whose tool cannot start: said, the window as before the press, and nothing made
// for the run (on Windows, the stand-in the tool would have watched) left running.
TEST(Download, ToolThatCannotStartReportsFailedAndLeavesNothingRunning) {
    FormFixture f;
    f.UseToolFile(/*executable=*/false);
    TOpenForm& w = *f.form;
    w.Job.TorrentPath = (f.dir / "t.torrent").u16string();
    testing::WriteFile(f.dir / "t.torrent", "x");
    w.Model.SetText(w.FolderEdit, (f.dir / "out").u16string());
    w.DownloadButtonClick();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return !f.desktop.messages.empty(); }, 10s));
    EXPECT_EQ(f.desktop.messages[0].text, u"Failed.");
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(w.Timer.enabled);
    EXPECT_EQ(w.Job.ToolProcess, 0u);
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(w.FileButton.enabled);
    EXPECT_EQ(testing::ChildProcessCount(), 0);
    // Nothing of the run is held either: pressed again, the same is tried and said.
    w.DownloadButtonClick();
    ASSERT_TRUE(f.desktop.RunUntil([&] { return f.desktop.messages.size() == 2; }, 10s));
    EXPECT_EQ(f.desktop.messages[1].text, u"Failed.");
}

TEST(Select, ShowsTheDialogFromFolderEditAndKeepsTextOnCancel) {
    FormFixture f;
    TOpenForm& w = *f.form;
    w.Model.SetText(w.FolderEdit, u" /no/such/dir ");
    f.desktop.folderAnswers.push_back(std::nullopt);
    w.FolderButtonClick();
    ASSERT_EQ(f.desktop.folderRequests.size(), 1u);
    EXPECT_EQ(f.desktop.folderRequests[0].first, u"Select a folder");
    EXPECT_EQ(f.desktop.folderRequests[0].second, u" /no/such/dir ");  // untrimmed
    EXPECT_EQ(w.FolderEdit.text, u" /no/such/dir ");

    f.desktop.folderAnswers.push_back(u"/chosen");
    w.FolderButtonClick();
    EXPECT_EQ(w.FolderEdit.text, u"/chosen");
    EXPECT_TRUE(w.Job.OutputFolder.empty());  // taken only by Download
}

TEST(WebLink, OpensTheMakersAddressAndChangesNothing) {
    FormFixture f;
    f.form->Label13Click();
    ASSERT_EQ(f.desktop.openedUrls.size(), 1u);
    EXPECT_EQ(f.desktop.openedUrls[0], kMakerAddress);
    EXPECT_EQ(f.form->Label13.caption, kMakerAddress);
}

// The Download command's checks, one row a case: what is chosen and typed, what is shown, and
// which folder exists afterwards.
TEST(Download, ChecksTheTorrentAndTheFolderBeforeStarting) {
    struct Case {
        const char* note;
        bool torrentChosen;
        bool torrentExists;
        std::string folder;  // relative to the test folder; "" is an empty FolderEdit
        bool toolPresent;
        const char16_t* message;
        bool folderCreated;
    };
    const Case cases[] = {
        {"no torrent", false, false, "out", true, u"Please input a torrent file.", false},
        {"torrent gone", true, false, "out", true, u"Please input a torrent file.", false},
        {"empty folder", true, true, "", true,
         u"Cannot create folder: no output folder is given. Type one, or choose one with Select.",
         false},
        // The folder named, then the system's reason.
        {"missing parent", true, true, "no/such", true, u"Cannot create folder \"{}\": ", false},
        {"a file of that name", true, true, "file.txt", true, u"Cannot create folder \"{}\": ",
         false},
        {"missing tool keeps the new folder", true, true, "new", false, u"Please reinstall.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        FormFixture f;
        TOpenForm& w = *f.form;
        testing::WriteFile(f.dir / "file.txt", "x");
        fs::path torrent = f.dir / "t.torrent";
        if (c.torrentExists) testing::WriteFile(torrent, "x");
        if (c.torrentChosen) w.Job.TorrentPath = torrent.u16string();
        if (c.toolPresent) f.UseFakeTool();
        std::u16string folder = c.folder.empty() ? u"" : (f.dir / c.folder).u16string();
        w.Model.SetText(w.FolderEdit, u"  " + folder + u"\t");
        w.DownloadButtonClick();
        EXPECT_EQ(w.FolderEdit.text, folder);  // trimmed, and the user sees it so
        EXPECT_EQ(w.Job.OutputFolder, folder);
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        const std::u16string& said = f.desktop.messages[0].text;
        std::u16string expected = c.message;
        if (const std::size_t at = expected.find(u"{}"); at != std::u16string::npos) {
            expected.replace(at, 2, folder);
            EXPECT_EQ(said.rfind(expected, 0), 0u) << testing::U8(said);
            EXPECT_GT(said.size(), expected.size() + 2) << "no reason given";
        } else {
            EXPECT_EQ(said, expected);
        }
        const bool folderFault = expected.rfind(u"Cannot create folder", 0) == 0;
        EXPECT_EQ(f.desktop.messages[0].icon, folderFault     ? MessageIcon::Warning
                                              : c.toolPresent ? MessageIcon::Information
                                                              : MessageIcon::Error);
        EXPECT_EQ(w.DownloadButton.caption, u"Download");
        EXPECT_FALSE(w.Timer.enabled);
        if (!c.folder.empty() && c.folder != "file.txt") {
            EXPECT_EQ(fs::is_directory(f.dir / c.folder), c.folderCreated);
        }
        EXPECT_FALSE(fs::exists(f.dir / "no"));
    }
}

// The window's scale: the screen's own, smaller only where the window with its frame would not
// fit the work area (a 960-pixel-high screen at scale 2), and never larger.
TEST(FittingScale, TheScreensOwnUnlessTheWindowWouldNotFit) {
    const struct {
        double scale;
        int areaWidth, areaHeight;
        double fit;
    } cases[] = {
        {1.0, 1920, 1080, 1.0},          // fits
        {2.0, 1280, 960, 920.0 / 657},   // too high: the height decides
        {2.0, 1000, 4000, 990.0 / 570},  // too wide: the width decides
        {0.8, 0, 0, 0.8},                // no area known
        {1.0, 580, 707, 1.0},            // exactly fits with its frame
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FittingScale(c.scale, 570, 657, 10, 40, c.areaWidth, c.areaHeight), c.fit)
            << c.scale << " on " << c.areaWidth << "x" << c.areaHeight;
}

}  // namespace
}  // namespace quarvel
