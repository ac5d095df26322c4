// Magnet links through the window's logic with the real tool (aria2c; aria2c.exe under Wine):
// the torrent's metadata fetched from a real seeding tool found through a tracker, all on
// 127.0.0.1, saved as a file in the download folder and then listed and downloaded as a chosen
// file is. One suite for both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/FormFixture.h"
#include "support/SeedServer.h"
#include "support/Swarm.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "torrent/Metainfo.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FormFixture;
using testing::U;
using testing::U8;

std::string MagnetLinkFor(const std::string& hashHex, const std::string& name,
                          const std::string& tracker) {
    return "magnet:?xt=urn:btih:" + hashHex +
           (name.empty() ? "" : "&dn=" + testing::UrlEncodePath(name)) +
           (tracker.empty() ? "" : "&tr=" + testing::UrlEncodePath(tracker));
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
    return files;
}

// The window, with the temporary area inside the test's own folder (the real lookup, pointed
// there by TMPDIR; TMP on Windows) and the real download folder: on Linux inside the test's
// folder too (by HOME), on Windows the prefix's Downloads known folder, which the suite's tests
// share and take one at a time (a lock in the build), each removing what it made.
class MagnetFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        f.UseRealTool();
        temp = f.dir / "tmp";
        fs::create_directories(temp);
#ifdef _WIN32
        SetEnvironmentVariableW(L"TMP", (temp.wstring() + L"\\").c_str());
        downloads = fs::path(f.system.DownloadFolder());
#else
        setenv("TMPDIR", temp.c_str(), 1);
        downloads = f.dir / "home" / "Downloads";
#endif
        // What a run cut short left of this suite's files.
        std::error_code ignored;
        for (const char* name :
             {"shared é.bin.torrent", "shared é.bin (2).torrent", "shared é.bin.torrent.download"})
            fs::remove_all(downloads / fs::u8path(name), ignored);
        before = FilesIn(downloads);
    }
    void TearDown() override {
        std::error_code ignored;
        for (const fs::path& path : NewFiles()) fs::remove_all(path, ignored);
#ifdef _WIN32
        SetEnvironmentVariableW(L"TMP", nullptr);
#else
        unsetenv("TMPDIR");
#endif
    }
    // What this test added to the download folder.
    std::vector<fs::path> NewFiles() const {
        std::vector<fs::path> added;
        for (const fs::path& path : FilesIn(downloads))
            if (std::find(before.begin(), before.end(), path) == before.end())
                added.push_back(path);
        return added;
    }

    // A torrent of this hash left in the download folder by a run cut short would be opened in
    // place of a fetch (the same link's torrent is not saved twice): such files go first.
    void DropSavedBefore(const std::string& hashHex) {
        for (const fs::path& path : FilesIn(downloads)) {
            if (path.extension() != ".torrent") continue;
            const MetainfoRead read = ReadMetainfo(testing::ReadFile(path));
            if (read.info && U8(HexDigest(InfoHashOf(*read.info))) == hashHex) {
                std::error_code ignored;
                fs::remove(path, ignored);
                before.erase(std::remove(before.begin(), before.end(), path), before.end());
            }
        }
    }

    // A torrent the seeder holds, and a tracker that knows it. The seeder keeps the content
    // under a name of its own, which any system can hold.
    void StartSwarm(bool withSeeder, const std::string& name = "shared é.bin") {
        layout.name = name;
        layout.pieceLength = 256 * 1024;
        layout.singleFile = true;
        layout.files = {{layout.name, testing::RandomBytes(3 * 1024 * 1024 + 1000, 41)}};
        tracker = std::make_unique<testing::LocalTracker>(
            f.dir / "tracker", std::vector{testing::InfoHashHex(layout)});
        layout.trackerTiers = {{tracker->AnnounceUrl()}};
        metainfo = testing::MakeTorrent(layout);
        DropSavedBefore(testing::InfoHashHex(layout));
        torrent = f.dir / "seed.torrent";
        testing::WriteFile(torrent, metainfo);
        testing::WriteFile(f.dir / "seed" / "content.bin", layout.files[0].content);
        if (withSeeder) {
            seeder = std::make_unique<testing::Seeder>(
                torrent, f.dir / "seed", f.dir / "seeder.log",
                std::vector<std::string>{"--index-out=1=content.bin"});
            tracker->NamePeers({seeder->Port()});
        }
        link = MagnetLinkFor(testing::InfoHashHex(layout), layout.name, tracker->AnnounceUrl());
    }

    FormFixture f;
    fs::path temp, downloads, torrent;
    std::vector<fs::path> before;
    testing::TorrentLayout layout;
    std::string metainfo, link;
    std::unique_ptr<testing::LocalTracker> tracker;
    std::unique_ptr<testing::Seeder> seeder;
};

TEST_F(MagnetFetch, FromASeederToADownloadedTorrent) {
    StartSwarm(true);
    TOpenForm& w = *f.form;
    const auto opened = std::chrono::steady_clock::now();
    w.OpenArguments({U(link)});
    // While the metadata is fetched: the link shown, the controls locked, the button cancels.
    EXPECT_TRUE(f.Running());
    EXPECT_EQ(w.FileEdit.text, U(link));
    EXPECT_FALSE(w.FileButton.enabled);
    EXPECT_FALSE(w.FolderEdit.enabled);
    EXPECT_EQ(w.DownloadButton.caption, u"Pause");
    EXPECT_EQ(w.Model.display.title, u"Fetching metadata · shared é.bin — Quarvel");
    std::vector<std::u16string> sizes;  // as the fetch showed them
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            if (f.Running() && !w.Edit10.text.empty()) sizes.push_back(w.Edit10.text);
            return !f.Running();
        },
        60s));
    for (const auto& size : sizes)
        EXPECT_EQ(size.find(u"B/"), std::u16string::npos) << U8(size);  // "0B/0Bytes"
    const auto listed = std::chrono::steady_clock::now();
    f.desktop.RunFor(1100ms);  // the title follows within a second
    ASSERT_TRUE(f.desktop.messages.empty()) << U8(f.desktop.messages[0].text);

    // Saved under the torrent's name in the download folder; its info hash is the link's.
    const fs::path saved = downloads / fs::u8path("shared é.bin.torrent");
    ASSERT_TRUE(fs::exists(saved));
    const std::string bytes = testing::ReadFile(saved);
    EXPECT_EQ(testing::Hex(testing::Sha1(testing::InfoBytes(bytes))), testing::InfoHashHex(layout));
    EXPECT_EQ(w.FileEdit.text, saved.u16string());
    EXPECT_EQ(w.Edit1.text, u"shared é.bin");
    EXPECT_EQ(w.Edit8.text, U(testing::InfoHashHex(layout)));
    EXPECT_EQ(w.Memo1.lines, std::vector<std::u16string>{U(tracker->AnnounceUrl())});
    EXPECT_EQ(
        w.FolderEdit.text,
        (downloads / fs::u8path("shared é.bin.torrent.download")).u16string() + kPathDelimiter);
    EXPECT_EQ(w.Model.display.title, u"shared é.bin — Quarvel");
    EXPECT_TRUE(w.FileButton.enabled);
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    EXPECT_TRUE(f.desktop.RunUntil([&] { return FilesIn(temp).empty(); }, 10s))
        << "the tool's folder is left behind";
    std::printf(
        "[ measured ] from the link to the details: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(listed - opened).count()));

    // From here the file's own flow: downloaded whole from the seeder.
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(90s));
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(testing::ReadFile(downloads / fs::u8path("shared é.bin.torrent.download") /
                                fs::u8path(layout.name)),
              layout.files[0].content);

    // The same link again is the torrent saved before and its download, not a fetch: with the
    // seeder gone (so not a byte can come from it), it opens, and Download finds it complete on
    // disk. No second torrent is saved.
    seeder.reset();
    f.desktop.messages.clear();
    w.OpenArguments({U(link)});
    EXPECT_NE(w.Model.display.title.rfind(u"Fetching metadata", 0), 0u);
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty()) << U8(f.desktop.messages[0].text);
    EXPECT_EQ(w.FileEdit.text, saved.u16string());
    EXPECT_FALSE(fs::exists(downloads / fs::u8path("shared é.bin (2).torrent")));
    EXPECT_EQ(testing::ReadFile(saved), bytes);
    EXPECT_EQ(
        w.FolderEdit.text,
        (downloads / fs::u8path("shared é.bin.torrent.download")).u16string() + kPathDelimiter);
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_TRUE(f.desktop.messages.empty()) << U8(f.desktop.messages[0].text);
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(testing::ReadFile(downloads / fs::u8path("shared é.bin.torrent.download") /
                                fs::u8path(layout.name)),
              layout.files[0].content);
}

// A link whose torrent is named beyond what the system holds (100 CJK characters are 300
// bytes, 70 emoji 280) or with a right-to-left override is saved under a name that fits, listed,
// and downloaded under the file plan's name.
TEST_F(MagnetFetch, NamesBeyondTheSystemAreSavedListedAndDownloaded) {
    std::string cjk, emoji;
#ifdef _WIN32
    // Windows holds 255 UTF-16 units, but Wine keeps each name on its host's file system in
    // UTF-8, at most 255 bytes: names Windows itself holds, with room for ".torrent".
    const int cjkCount = 80, emojiCount = 60;
#else
    const int cjkCount = 100, emojiCount = 70;
#endif
    for (int i = 0; i < cjkCount; ++i) cjk += "\xE6\xBC\xA2";          // 漢
    for (int i = 0; i < emojiCount; ++i) emoji += "\xF0\x9F\x93\xB7";  // 📷
    const std::string rtl = "abc\xE2\x80\xAEgpj.exe";                  // reads "abcexe.jpg"
#ifdef _WIN32
    const std::string cjkOnDisk = cjk, emojiOnDisk = emoji;
#else
    // Cut between characters at 255 bytes.
    const std::string cjkOnDisk = cjk.substr(0, 85 * 3), emojiOnDisk = emoji.substr(0, 63 * 4);
#endif
    const std::pair<std::string, std::string> cases[] = {
        {cjk, cjkOnDisk}, {emoji, emojiOnDisk}, {rtl, "abcgpj.exe"}};
    for (const auto& [name, onDisk] : cases) {
        SCOPED_TRACE(name);
        StartSwarm(true, name);
        TOpenForm& w = *f.form;
        const std::vector<fs::path> known = NewFiles();
        w.OpenArguments({U(link)});
        ASSERT_TRUE(f.RunToEnd(60s));
        ASSERT_TRUE(f.desktop.messages.empty()) << U8(f.desktop.messages[0].text);
        std::vector<fs::path> saved;
        for (const fs::path& p : NewFiles())
            if (std::find(known.begin(), known.end(), p) == known.end()) saved.push_back(p);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(w.FileEdit.text, saved[0].u16string());
        const std::u16string savedName = saved[0].filename().u16string();
        EXPECT_LE(NameLength(savedName), kMaxNameLength - 16);  // " (999)" and ".download" fit
        EXPECT_EQ(savedName.find(u'\u202E'), std::u16string::npos);
        EXPECT_EQ(w.Edit1.text, Undisguised(U(name)));
        ASSERT_EQ(w.Memo2.lines.size(), 1u);
        EXPECT_TRUE(w.Memo2.lines[0].starts_with(U(onDisk + " - "))) << U8(w.Memo2.lines[0]);

#ifdef _WIN32
        // The Downloads folder leaves 120 units of emoji little room under Windows' 259 (the
        // download would be refused there, naming the file): a folder nearer the root.
        f.system.longestPath = 259;
        w.Model.SetText(w.FolderEdit, (f.dir / "o").u16string());
#endif
        w.DownloadButtonClick();
        ASSERT_TRUE(f.RunToEnd(90s));
        ASSERT_TRUE(f.desktop.messages.empty()) << U8(f.desktop.messages[0].text);
        EXPECT_EQ(w.ProgressBar.position, 100);
        EXPECT_EQ(testing::ReadFile(fs::path(w.FolderEdit.text) / fs::u8path(onDisk)),
                  layout.files[0].content);
        seeder.reset();
        tracker.reset();
    }
}

// The window as a shown torrent left it, compared field by field.
struct Snapshot {
    std::u16string file, name, hash, folder, title;
    TextLines files;
    explicit Snapshot(const TOpenForm& w)
        : file(w.FileEdit.text),
          name(w.Edit1.text),
          hash(w.Edit8.text),
          folder(w.FolderEdit.text),
          title(w.Model.display.title),
          files(w.Memo2.lines) {}
    bool operator==(const Snapshot&) const = default;
};

TEST_F(MagnetFetch, PauseCancelsTheFetchAndTheWindowIsAsBefore) {
    StartSwarm(false);  // a tracker that knows no peer: the fetch would go on
    TOpenForm& w = *f.form;
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    // The title names the torrent once its second is up, and the next change may come at once.
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return w.Model.display.title == U("shared é.bin — Quarvel"); }, 5s));
    f.desktop.RunFor(1100ms);
    const Snapshot before(w);
    ASSERT_EQ(before.name, u"shared é.bin");

    w.OpenArguments({U(MagnetLinkFor(std::string(40, 'a'), "", tracker->AnnounceUrl()))});
    ASSERT_TRUE(f.Running());
    f.desktop.RunFor(1500ms);
    ASSERT_TRUE(f.Running());
    // Named by its hash where the link has no name.
    EXPECT_EQ(w.Model.display.title,
              u"Fetching metadata · " + U(std::string(40, 'a')) + u" — Quarvel");
    const uint32_t tool = f.ToolPid();
    ASSERT_NE(tool, 0u);
    w.DownloadButtonClick();
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(f.desktop.messages.empty());
    f.desktop.RunFor(1100ms);  // the title follows within a second
    EXPECT_EQ(Snapshot(w), before);
    EXPECT_TRUE(w.FileButton.enabled);
    EXPECT_EQ(w.DownloadButton.caption, u"Download");
    // The tool is gone and its folder with it; nothing was saved.
    EXPECT_TRUE(f.desktop.RunUntil([&] { return FilesIn(temp).empty(); }, 10s));
    EXPECT_TRUE(NewFiles().empty());
    EXPECT_TRUE(f.desktop.RunUntil([&] { return !testing::ProcessAlive(tool); }, 10s));
}

TEST_F(MagnetFetch, NoPeerWithinTheBoundIsToldAndTheWindowIsAsBefore) {
    StartSwarm(false);
    TOpenForm& w = *f.form;
    w.Job.MetadataWaitSeconds = 3;
    const Snapshot before(w);
    w.OpenArguments({U(link)});
    ASSERT_TRUE(f.Running());
    ASSERT_TRUE(f.RunToEnd(60s));
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(f.desktop.messages[0].text, kNoPeerText);
    f.desktop.RunFor(1100ms);  // the title follows within a second
    EXPECT_EQ(Snapshot(w), before);
    EXPECT_EQ(w.Model.display.title, u"Quarvel");
    EXPECT_TRUE(NewFiles().empty());
    EXPECT_TRUE(f.desktop.RunUntil([&] { return FilesIn(temp).empty(); }, 10s));
}

// A peer that sends another torrent's metadata for the link's hash is not believed: nothing is
// saved, and the fetch ends as one no peer could serve.
TEST_F(MagnetFetch, APeerSendingOtherMetadataIsNotBelieved) {
    testing::TorrentLayout wanted, other;
    wanted.name = "wanted.bin";
    wanted.files = {{wanted.name, testing::RandomBytes(100000, 42)}};
    other.name = "other.bin";
    other.files = {{other.name, testing::RandomBytes(100000, 43)}};
    const std::string wantedHash = testing::InfoHashHex(wanted);
    testing::LyingPeer peer(testing::Sha1(testing::InfoBytes(testing::MakeTorrent(wanted))),
                            testing::InfoBytes(testing::MakeTorrent(other)));
    // A tracker that names the lying peer.
    fs::create_directories(f.dir / "tracker");
    testing::SeedServer trackerServer(f.dir / "tracker");
    testing::WriteFile(f.dir / "tracker" / "announce", testing::TrackerReply({peer.Port()}));

    TOpenForm& w = *f.form;
    w.Job.MetadataWaitSeconds = 4;
    w.OpenArguments({U(MagnetLinkFor(wantedHash, "wanted.bin", trackerServer.Url("announce")))});
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_GE(peer.PiecesSent(), 1) << "the peer was never asked";
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, kNoPeerText);
    EXPECT_TRUE(NewFiles().empty());
    EXPECT_EQ(w.FileEdit.text, u"");
}

// The link's own torrent that the tool will not take is said for what it is, not as metadata
// that does not match the link: one with a path out of the folder, or one of BitTorrent v2 only
// (as a torrent file of the same bytes is).
TEST_F(MagnetFetch, TheLinksTorrentThatTheToolRefusesIsSaidAsSuch) {
    testing::TorrentLayout outward;
    outward.name = "wanted";
    outward.files = {{"../outside.txt", testing::RandomBytes(1000, 44)},
                     {"inside.txt", testing::RandomBytes(1000, 45)}};
    testing::TorrentLayout v2;
    v2.name = "v2";
    v2.v2Only = true;
    v2.files = {{"a.txt", testing::RandomBytes(1000, 46)}};
    const struct {
        testing::TorrentLayout layout;
        std::u16string said;
    } cases[] = {{outward, kFetchedUnusableText}, {v2, kV2OnlyText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const std::string info = testing::InfoBytes(testing::MakeTorrent(c.layout));
        testing::LyingPeer peer(testing::Sha1(info), info);  // it tells the truth
        fs::create_directories(f.dir / "tracker");
        testing::SeedServer trackerServer(f.dir / "tracker");
        testing::WriteFile(f.dir / "tracker" / "announce", testing::TrackerReply({peer.Port()}));

        TOpenForm& w = *f.form;
        w.Job.MetadataWaitSeconds = 4;
        f.desktop.messages.clear();
        w.OpenArguments({U(MagnetLinkFor(testing::InfoHashHex(c.layout), c.layout.name,
                                         trackerServer.Url("announce")))});
        ASSERT_TRUE(f.RunToEnd(60s));
        EXPECT_GE(peer.PiecesSent(), 1) << "the peer was never asked";
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].text, c.said);
        EXPECT_TRUE(NewFiles().empty());
        EXPECT_FALSE(fs::exists(f.dir / "outside.txt"));
    }
}

// Links that are refused start nothing and leave the window as it was.
TEST_F(MagnetFetch, RefusedLinksStartNothing) {
    const std::string hash(40, 'b');
    struct Case {
        std::string link, mentions;
    } cases[] = {
        {"magnet:xt=urn:btih:" + hash, "not a magnet link"},
        {"magnet:?dn=name&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce", "no \"xt\""},
        {"magnet:?xt=urn:btih:" + hash + "&xt=urn:btih:" + std::string(40, 'c'), "two \"xt\""},
        {"magnet:?xt=urn:btih:" + hash.substr(1), "40 hexadecimal"},
        {"magnet:?xt=urn:btih:" + hash + "&dn=--dir%3D%2Ftmp", "\"dn\""},
        {"MAGNET:?xt=urn:btih:" + hash + "&x.pe=127.0.0.1:1", "not a magnet link"},
    };
    TOpenForm& w = *f.form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        f.desktop.messages.clear();
        w.OpenArguments({U(c.link)});
        EXPECT_FALSE(f.Running());
        EXPECT_EQ(testing::ChildProcessCount(), 0);
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
        EXPECT_NE(f.desktop.messages[0].text.find(U(c.mentions)), std::u16string::npos)
            << U8(f.desktop.messages[0].text);
        EXPECT_EQ(w.FileEdit.text, u"");
    }
    EXPECT_TRUE(FilesIn(temp).empty());
}

// Pasted or dropped text: a magnet link is taken while nothing runs, other text is not.
TEST_F(MagnetFetch, TextIsTakenOnlyWhenItIsALinkAndNothingRuns) {
    StartSwarm(false);
    TOpenForm& w = *f.form;
    EXPECT_FALSE(w.TakeText(u"/home/someone/a.torrent"));
    EXPECT_FALSE(w.TakeText(u"just words"));
    EXPECT_TRUE(w.TakeText(u"  " + U(link) + u"\n"));
    EXPECT_TRUE(f.Running());
    EXPECT_EQ(w.FileEdit.text, U(link));
    EXPECT_FALSE(w.TakeText(U(link)));  // a fetch runs
    w.DownloadButtonClick();
    EXPECT_FALSE(f.Running());
}

#ifndef _WIN32
TEST(DownloadFolder, FromTheUserDirectoriesFile) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"# set by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "/home/u/Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/incoming/\"\n", "/data/incoming"},
        // Set to the home folder itself: none of its own.
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u/Downloads"},
        // Not one of the file's two forms.
        {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", "/home/u/Downloads"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(DownloadFolderFrom(c.text, "/home/u")), c.expected) << c.text;
    }
}
#endif

}  // namespace
}  // namespace quarvel
