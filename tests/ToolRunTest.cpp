// Runs of real processes through the window's logic: the real aria2c for listings, and a
// stand-in tool that misbehaves on purpose for everything the real one will not do on demand.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FormFixture;
using testing::U;

// The content is 5 + 70000 = 70005 bytes, which at 16384 bytes a piece needs 5 pieces, the last
// one partly filled. Spaces and accents in the names, a subfolder and two tracker tiers make the
// listing exercise more than plain ASCII lines.
testing::TorrentLayout MultiFileLayout() {
    testing::TorrentLayout layout;
    layout.name = "Fotos été";
    layout.files = {{"a b.txt", "hello"}, {"dir/ünï.bin", std::string(70000, 'x')}};
    layout.trackerTiers = {{"http://127.0.0.1:1/announce"}, {"http://127.0.0.1:2/announce"}};
    layout.comment = "a comment";
    layout.pieceLength = 16384;
    return layout;
}

// Splits the file at NUL bytes, because an argument may itself hold spaces, quotes or line breaks.
// Each argument must end in a NUL: text after the last one is dropped, and two NULs in a row give
// an empty argument.
std::vector<std::string> ReadArgs(const fs::path& file) {
    std::string raw = testing::ReadFile(file);
    std::vector<std::string> args;
    std::string item;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    return args;
}

TEST(ListingRun, RealToolFillsTheDetailsAndProposesTheFolder) {
    FormFixture f;
    f.UseRealTool();
    TOpenForm& w = *f.form;
    testing::TorrentLayout layout = MultiFileLayout();
    fs::path torrent = f.dir / fs::u8path("my fotos é.torrent");
    testing::WriteFile(torrent, testing::MakeTorrent(layout));

    f.Browse(torrent);
    ASSERT_TRUE(f.Running());
    EXPECT_FALSE(w.FileButton.enabled);
    EXPECT_EQ(w.FileEdit.color, ColorRole::ButtonFace);
    // Download during the listing finds no folder and leaves the listing alone.
    w.DownloadButtonClick();
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Cannot create folder: no output folder is given. Type one, or choose one with Select.");

    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_TRUE(w.FileButton.enabled);
    EXPECT_EQ(w.FileEdit.color, ColorRole::Window);
    EXPECT_EQ(w.Edit1.text, U("Fotos été"));
    EXPECT_EQ(w.Edit2.text, u"68KB");
    EXPECT_EQ(w.Edit3.text, u"16KB");
    EXPECT_EQ(w.Edit4.text, u"5");
    EXPECT_EQ(w.Edit7.text, u"multi");
    EXPECT_EQ(w.Edit8.text, U(testing::InfoHashHex(layout)));
    EXPECT_EQ(w.Edit9.text, u"a comment");
    EXPECT_EQ(w.Memo1.lines, (std::vector<std::u16string>{u"http://127.0.0.1:1/announce",
                                                          u"http://127.0.0.1:2/announce"}));
    EXPECT_EQ(w.Memo1.selStart, 0);
    EXPECT_EQ(w.Memo2.lines, (std::vector<std::u16string>{U("Fotos été/a b.txt - 5Bytes"),
                                                          U("Fotos été/dir/ünï.bin - 68KB")}));
    std::u16string folder = torrent.u16string() + u".download" + kPathDelimiter;
    EXPECT_EQ(w.FolderEdit.text, folder);
    EXPECT_EQ(w.Job.OutputFolder, folder);
    EXPECT_EQ(w.Job.RunMode, rmListing);  // kept after the run
    EXPECT_EQ(w.Job.ToolExitCode, 0u);
}

TEST(ListingRun, RealToolOnAFileThatIsNoTorrent) {
    FormFixture f;
    f.UseRealTool();
    fs::path bad = f.dir / "noise.torrent";
    testing::WriteFile(bad, "this is not bencoding at all");
    f.Browse(bad);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"This file is neither Torrent nor Metalink file.");
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    // A refused file must leave no folder proposed, neither in the edit nor in the job.
    EXPECT_TRUE(f.form->FolderEdit.text.empty());
    EXPECT_TRUE(f.form->Job.OutputFolder.empty());
}

// Each script plays one way for the tool to end. After exit code 1 or a crash, the name already
// printed must not stay in Edit1, and the message gives the file name without its folder. An exit
// code of 0 brings no message, even when nothing was printed.
TEST(ListingRun, EndingsReportedByTheTool) {
    struct Case {
        const char* note;
        std::string script;
        std::u16string message;  // empty: none
        std::u16string name;     // Edit1 afterwards
    };
    const Case cases[] = {
        {"exit code 1 names the file only", "print Name: x\nexit 1\n",
         u"Cannot open file \"bad one.torrent\".", u""},
        {"a crash", "print Name: x\ncrash\n", u"Cannot open file \"bad one.torrent\".", u""},
        {"nothing printed, exit 0", "exit 0\n", u"", u""},
        {"output still in the pipe at exit", "print Name: late\nexit 0\n", u"", u"late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // A new fixture for each case, so that messages and edits of one ending cannot satisfy the
        // checks of the next.
        FormFixture f;
        f.UseFakeTool();
        f.Browse(f.Script("bad one.torrent", c.script));
        ASSERT_TRUE(f.RunToEnd());
        if (c.message.empty()) {
            EXPECT_TRUE(f.desktop.messages.empty());
        } else {
            ASSERT_EQ(f.desktop.messages.size(), 1u);
            EXPECT_EQ(f.desktop.messages[0].text, c.message);
        }
        EXPECT_EQ(f.form->Edit1.text, c.name);
        EXPECT_TRUE(f.form->FileButton.enabled);
    }
}

TEST(ListingRun, NoOutputIsLostWhenTheToolExitsWithAFullPipe) {
    FormFixture f;
    f.UseFakeTool();
    // More than the pipe holds, written just before the exit.
    f.Browse(f.Script("big.torrent", "bytes 3000000\nexit 0\n"));
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.form->Job.ListedLength, 3000000u);
}

TEST(ToolStart, EveryArgumentArrivesUnchanged) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
#ifdef _WIN32
    // A Windows file name holds no quotes or line breaks; quoting those is tested on its own.
    const std::string odd = "-x 'q' été & %PATH% ^";
#else
    const std::string odd = "-x \"quoted\" été\nline";
#endif
    fs::path torrent = f.Script(odd + ".torrent", "args\nexit 0\n");
    const fs::path args = fs::path(torrent) += ".args";
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    const std::string tool = testing::U8(f.ToolFile().u16string());
    const std::string path = testing::U8(torrent.u16string());
    // The program's own configuration of the tool is read, and no other.
    const std::string config =
        "--conf-path=" + testing::U8((f.dir / fs::path(kToolConfigName)).u16string());
    EXPECT_EQ(ReadArgs(args), (std::vector<std::string>{tool, path, "-S", config}));

    fs::path folder = f.dir / fs::u8path("-out " + odd);
    const std::string delimiter = testing::U8(std::u16string(1, kPathDelimiter));
    w.Model.SetText(w.FolderEdit, folder.u16string() + kPathDelimiter);
    w.DownloadButtonClick();
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_TRUE(fs::is_directory(folder));
    std::vector<std::string> downloadArgs = ReadArgs(args);
    ASSERT_EQ(downloadArgs.size(), 14u);
    // The process the tool watches: this program on Linux, a stand-in of it on Windows.
    const std::string watch = "--stop-with-process=";
    ASSERT_EQ(downloadArgs[6].rfind(watch, 0), 0u);
#ifndef _WIN32
    EXPECT_EQ(downloadArgs[6], watch + std::to_string(getpid()));
#endif
    EXPECT_EQ(downloadArgs[7], "--gid=" + testing::U8(w.Job.RunId));
    downloadArgs.erase(downloadArgs.begin() + 6, downloadArgs.begin() + 8);
    // The DHT's node tables stay beside the program, whose folder the test can write. The
    // program's configuration has the word on how peers are found (the test's keeps DHT and
    // local discovery off), so only the DHT's entry points are given.
    const std::string state = testing::U8(f.dir.u16string()) + delimiter;
    const std::string routers = testing::U8(kDhtEntryPoints);
    EXPECT_EQ(downloadArgs,
              (std::vector<std::string>{tool, path, "-c", "--file-allocation=none",
                                        "--allow-overwrite=true",
                                        "--dir=" + testing::U8(folder.u16string()) + delimiter,
                                        "--auto-save-interval=5", config,
                                        "--dht-entry-point=" + routers,
                                        "--dht-entry-point6=" + routers,
                                        "--dht-file-path=" + state + "dht.dat",
                                        "--dht-file-path6=" + state + "dht6.dat"}));
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(f.desktop.messages.empty());
}

#ifndef _WIN32
// Windows gives the tool an explicit list of handles; see the Win32 system's suite.
TEST(ToolStart, ToolInheritsOnlyItsStandardDescriptors) {
    FormFixture f;
    f.UseFakeTool();
    fs::path torrent = f.Script("fds.torrent", "fds\nexit 0\n");
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(testing::ReadFile(torrent.string() + ".fds"), "0\n1\n2\n");
}

TEST(ToolStart, FailedPipeCreationReportsFailed) {
    FormFixture f;
    f.UseFakeTool();
    fs::path torrent = f.Script("t.torrent", "exit 0\n");
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // The limit is one more than the highest number allowed. If dup gives 7, then 0 to 6 are in
    // use, and a limit of 7 leaves no number for a new descriptor. The copy is closed at once,
    // since only its number is needed.
    int lowestFree = dup(0);  // descriptors are numbered from the lowest free one
    close(lowestFree);
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // no room for a pipe
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    f.Browse(torrent);
    // Restored before the checks, because a failing ASSERT leaves the function and would keep the
    // tight limit for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Failed.");
    EXPECT_FALSE(f.Running());
    // A failed start must give the controls back, or the user could not choose another file.
    EXPECT_TRUE(f.form->FileButton.enabled);
}
#endif

TEST(DrainOutput, TakesEverythingWaitingInChunksWithoutWaiting) {
    for (long size : {10245L, 20480L, 0L}) {
        SCOPED_TRACE(size);
        FormFixture f;
        f.UseFakeTool();
        f.desktop.automaticTicks = false;
        f.Browse(f.Script("t.torrent", "bytes " + std::to_string(size) + "\nsleep 3000\n"));
        ASSERT_TRUE(f.WaitForOutput(static_cast<std::size_t>(size)));
        std::this_thread::sleep_for(100ms);  // the tool has written all and now sleeps
        auto start = std::chrono::steady_clock::now();
        std::u16string text = f.form->Job.DrainOutput();
        EXPECT_EQ(text.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(f.form->Job.DrainOutput(), u"");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);  // far below the tool's sleep
        EXPECT_EQ(text.find_first_not_of(u'x'), std::u16string::npos);
    }
}

}  // namespace
}  // namespace quarvel
