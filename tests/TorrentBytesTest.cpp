// What the tool cannot show truly about a torrent, shown from the torrent's own bytes: listed by
// the real tool (aria2c; aria2c.exe under Wine) and read by the window's logic.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FormFixture.h"
#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::U;
using testing::U8;

std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

class TorrentBytes : public ::testing::Test {
  protected:
    void SetUp() override { f.UseRealTool(); }

    // Lists a torrent through Browse; the messages it brought.
    void List(const testing::TorrentLayout& layout, const std::string& fileName = "t.torrent") {
        const fs::path torrent = f.dir / fileName;
        testing::WriteFile(torrent, testing::MakeTorrent(layout));
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
    }

    testing::FormFixture f;
};

testing::TorrentLayout Small() {
    testing::TorrentLayout l;
    l.name = "small";
    l.files = {{"a.txt", "hello"}, {"b/c.bin", std::string(40000, 'c')}};
    return l;
}

TEST_F(TorrentBytes, TheBytesHashAndPieceLengthAreShownWhereTheToolErrs) {
    struct Case {
        const char* what;
        testing::TorrentLayout layout;
        const char16_t* pieceLength;
        const char16_t* pieces;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", Small(), u"16KB", u"3"});
    {
        Case c{"hybrid: its hash is the v1 info's", Small(), u"16KB", u"3"};
        c.layout.files = {{"a.txt", std::string(16384, 'a')}, {"b/c.bin", std::string(40000, 'c')}};
        c.layout.hybrid = true;
        c.pieces = u"4";
        cases.push_back(c);
    }
    {
        Case c{"info keys out of order", Small(), u"16KB", u"3"};
        c.layout.infoPrefix = Str("private") + "i0e";
        cases.push_back(c);
    }
    {
        Case c{"an info key written twice", Small(), u"16KB", u"3"};
        c.layout.infoPrefix = Str("name") + Str("decoy");
        cases.push_back(c);
    }
    {
        Case c{"pieces of 2 GiB", Small(), u"2.0GB", u"1"};
        c.layout.pieceLength = int64_t{1} << 31;
        cases.push_back(c);
    }
    {
        Case c{"pieces of 4 GiB and 16 KiB", Small(), u"4.0GB", u"1"};
        c.layout.pieceLength = (int64_t{1} << 32) + 16384;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List(c.layout);
        TOpenForm& w = *f.form;
        EXPECT_TRUE(f.desktop.messages.empty());
        EXPECT_EQ(w.Edit1.text, u"small");
        EXPECT_EQ(w.Edit2.text, c.layout.hybrid ? u"55KB" : u"39KB");
        EXPECT_EQ(w.Edit3.text, c.pieceLength);
        EXPECT_EQ(w.Edit4.text, c.pieces);
        EXPECT_EQ(w.Edit8.text, U(testing::InfoHashHex(c.layout)));
        EXPECT_FALSE(w.FolderEdit.text.empty());
        f.desktop.messages.clear();
    }
}

// Padding files, as today's clients put them between files and after the last (BEP 47: "p",
// under ".pad/"), are listed by the tool like files; the window shows the real ones only, and
// Total Length counts their content only.
TEST_F(TorrentBytes, PaddingFilesAreNotTheUsersFiles) {
    testing::TorrentLayout l;
    l.name = "padded";
    l.files = {{"a.txt", "hello"},
               {".pad/16379", std::string(16379, '\0'), "p"},
               {"b/c.bin", std::string(40000, 'c')},
               {".pad/9152", std::string(9152, '\0'), "p"}};
    List(l);
    TOpenForm& w = *f.form;
    EXPECT_TRUE(f.desktop.messages.empty());
    EXPECT_EQ(w.Memo2.lines,
              (std::vector<std::u16string>{u"padded/a.txt - 5Bytes", u"padded/b/c.bin - 39KB"}));
    EXPECT_EQ(w.Edit2.text, u"39KB");  // 40,005 bytes, not the 64 KiB the tool counts
    EXPECT_EQ(w.Edit7.text, u"multi");
    EXPECT_EQ(w.Edit4.text, u"4");
}

TEST_F(TorrentBytes, WhatTheToolCannotReadIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string sentence;
    };
    testing::TorrentLayout v2 = Small();
    v2.v2Only = true;
    testing::TorrentLayout big = Small();
    big.comment = std::string(70'000'000, 'c');
    const std::string good = testing::MakeTorrent(Small());
    const Case cases[] = {
        {"v2 only", testing::MakeTorrent(v2), kV2OnlyText},
        {"over 64 MB", testing::MakeTorrent(big),
         u"Cannot open file \"t.torrent\": it is larger than 64 MB."},
        {"bytes after the torrent", good + "junk",
         u"Cannot open file \"t.torrent\": bytes follow the end of its data (at byte " +
             U(std::to_string(good.size())) + u")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A torrent shown before is not left behind a refused one.
        List(Small(), "shown.torrent");
        ASSERT_EQ(f.form->Edit1.text, u"small");
        const fs::path torrent = f.dir / "t.torrent";
        testing::WriteFile(torrent, c.bytes);
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd(60s));
        TOpenForm& w = *f.form;
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(f.desktop.messages[0].text, c.sentence);
        for (Control* edit : {&w.Edit1, &w.Edit3, &w.Edit8}) EXPECT_EQ(edit->text, u"");
        EXPECT_TRUE(w.Memo2.lines.empty());
        EXPECT_EQ(w.FolderEdit.text, u"");
        // Nothing to download.
        f.desktop.messages.clear();
        w.DownloadButtonClick();
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].text, u"Please input a torrent file.");
        EXPECT_FALSE(f.Running());
        f.desktop.messages.clear();
    }
}

// A drop that cannot be used changes nothing: the torrent shown stays, with its folder.
TEST_F(TorrentBytes, ADropThatCannotBeUsedChangesNothing) {
    List(Small(), "shown.torrent");
    TOpenForm& w = *f.form;
    ASSERT_EQ(w.Edit1.text, u"small");
    const std::u16string folder = w.FolderEdit.text;
    const std::u16string hash = w.Edit8.text;
    f.desktop.messages.clear();

    EXPECT_FALSE(w.DropFile((f.dir / "gone.torrent").u16string()));
    testing::TorrentLayout v2 = Small();
    v2.v2Only = true;
    const std::pair<std::string, std::string> refused[] = {
        {"link.url", "[InternetShortcut]\r\nURL=magnet:?xt=urn:btih:x\r\n"},
        {"v2.torrent", testing::MakeTorrent(v2)},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        const fs::path file = f.dir / name;
        testing::WriteFile(file, bytes);
        EXPECT_TRUE(w.DropFile(file.u16string()));
        EXPECT_FALSE(f.Running());
        ASSERT_EQ(f.desktop.messages.size(), 1u);
        EXPECT_EQ(f.desktop.messages[0].text.rfind(name == "v2.torrent"
                                                       ? u"This torrent is BitTorrent v2 only"
                                                       : u"Cannot open file \"link.url\": ",
                                                   0),
                  0u);
        f.desktop.messages.clear();
    }
    EXPECT_EQ(w.Edit1.text, u"small");
    EXPECT_EQ(w.Edit8.text, hash);
    EXPECT_EQ(w.FolderEdit.text, folder);
    EXPECT_EQ(w.Job.OutputFolder, folder);
    EXPECT_EQ(w.Memo2.lines.size(), 2u);

    // A torrent is taken as Browse takes it.
    testing::TorrentLayout other = Small();
    other.name = "other";
    testing::WriteFile(f.dir / "other.torrent", testing::MakeTorrent(other));
    EXPECT_TRUE(w.DropFile((f.dir / "other.torrent").u16string()));
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(w.Edit1.text, u"other");
    EXPECT_TRUE(f.desktop.messages.empty());
}

// While the tool reads a torrent, Download waits for the details and the window says what it
// does; a torrent refused after reading leaves nothing of that behind.
TEST_F(TorrentBytes, DownloadWaitsWhileATorrentIsRead) {
    testing::TorrentLayout v2 = Small();
    v2.v2Only = true;
    for (const auto& [name, layout] :
         {std::pair{"big.torrent", testing::ManyFileLayout(20000)}, std::pair{"v2.torrent", v2}}) {
        SCOPED_TRACE(name);
        const fs::path torrent = f.dir / name;
        testing::WriteFile(torrent, testing::MakeTorrent(layout));
        f.Browse(torrent);
        TOpenForm& w = *f.form;
        ASSERT_TRUE(f.Running());
        EXPECT_FALSE(w.DownloadButton.enabled);
        EXPECT_TRUE(w.Model.busy);
        // The first change of the title shows at once; a later one within the second waits.
        if (std::string(name) == "big.torrent") {
            EXPECT_EQ(w.Model.display.title, u"Reading " + U(name) + u"… — Quarvel");
        }
        ASSERT_TRUE(f.RunToEnd(60s));
        EXPECT_TRUE(w.DownloadButton.enabled);
        EXPECT_FALSE(w.Model.busy);
        // The title keeps its pace of once a second, then names the torrent, or no torrent.
        const std::u16string title =
            std::string(name) == "big.torrent" ? u"many — Quarvel" : u"Quarvel";
        EXPECT_TRUE(f.desktop.RunUntil([&] { return w.Model.display.title == title; }, 5s))
            << testing::U8(w.Model.display.title);
        f.desktop.messages.clear();
    }
}

TEST_F(TorrentBytes, PiecesTheToolCannotHoldAreNotDownloaded) {
    testing::TorrentLayout layout = Small();
    layout.pieceLength = int64_t{1} << 31;
    List(layout);
    f.desktop.messages.clear();
    f.form->DownloadButtonClick();
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, kLongPiecesText);
    EXPECT_FALSE(f.Running());
    EXPECT_EQ(f.form->DownloadButton.caption, kDownloadCaption);
}

// A torrent whose info keys are out of order: the tool looks for it under the hash of its own
// re-encoding. From a web seed it still downloads, once the user has been told; with no web
// seed there is nothing it could download from, and nothing starts.
TEST_F(TorrentBytes, AnotherHashDownloadsFromWebSeedsAfterSayingSo) {
    testing::SeedServer server(f.dir / "source");
    testing::TorrentLayout layout = testing::SingleFileLayout("payload.bin", 600 * 1024);
    layout.infoPrefix = Str("private") + "i0e";
    const fs::path torrent = f.dir / "seeded.torrent";
    layout = testing::PublishWebSeed(server, layout, torrent);
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_TRUE(f.desktop.messages.empty());
    TOpenForm& w = *f.form;
    EXPECT_EQ(w.Edit8.text, U(testing::InfoHashHex(layout)));

    w.DownloadButtonClick();
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Information);
    EXPECT_NE(f.desktop.messages[0].text.find(u"web seeds only"), std::u16string::npos);
    EXPECT_EQ(f.desktop.messages[0].text.find(w.Edit8.text), std::u16string::npos);
    ASSERT_TRUE(f.RunToEnd(120s));
    EXPECT_EQ(w.ProgressBar.position, 100);
    EXPECT_EQ(testing::ReadFile(fs::u8path(U8(w.FolderEdit.text)) / "payload.bin"),
              layout.files[0].content);
    // Said once for the torrent: a second Download (which finds it complete) says nothing.
    w.DownloadButtonClick();
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_EQ(f.desktop.messages.size(), 1u);

    testing::TorrentLayout alone = testing::SingleFileLayout("alone.bin", 1000);
    alone.infoPrefix = Str("private") + "i0e";
    List(alone, "alone.torrent");
    f.desktop.messages.clear();
    w.DownloadButtonClick();
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].icon, MessageIcon::Error);
    EXPECT_NE(f.desktop.messages[0].text.find(u"no web seeds"), std::u16string::npos);
    EXPECT_FALSE(f.Running());
}

}  // namespace
}  // namespace quarvel
