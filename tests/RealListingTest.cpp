#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "output/ListingReader.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::U;

// The tests below address the details by position: 0 name, 1 total size, 2 piece length, 3 number
// of pieces, 4 creation date, 5 creator, 6 mode, 7 info hash, 8 comment. A change in the order of
// the keys has to be matched in those indexes.
const std::array<std::u16string, kDetailFieldCount> kKeys = testing::ListingKeys();

class RealListing : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Tests within one process reuse the name one after another, and TearDown empties it in
        // between.
        dir_ = fs::temp_directory_path() / ("quarvel-listing-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists a file with the real tool and reads the listing.
    ListingResult List(const std::string& fileName, const std::string& bytes) {
        fs::path file = dir_ / fileName;
        testing::WriteFile(file, bytes);
        testing::Captured run = testing::RunCapture({QUARVEL_ARIA2C, file.string(), "-S"});
        // This has to be EXPECT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a ListingResult. Exit code 0 does not mean the torrent was
        // readable, so callers check the flags as well.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return ReadListing(U(run.output), kKeys, U(file.string()));
    }

    fs::path dir_;
};

TEST_F(RealListing, SingleFileTorrent) {
    testing::TorrentLayout layout;
    layout.name = "alpha.bin";
    layout.singleFile = true;
    // 40000 bytes are 39.06 KiB, shown as 39KB, and with pieces of 16384 bytes they fill two
    // pieces and part of a third, hence 3 below.
    layout.files = {{"alpha.bin", std::string(40000, 'a')}};
    layout.trackerTiers = {{"http://127.0.0.1:6969/announce"}};
    layout.createdBy = "quarvel tests";
    layout.creationDate = 1700000000;
    layout.pieceLength = 16384;
    ListingResult r = List("alpha.torrent", testing::MakeTorrent(layout));
    EXPECT_FALSE(r.notATorrent);
    EXPECT_EQ(r.fields[0], u"alpha.bin");
    EXPECT_EQ(r.fields[1], u"39KB");
    EXPECT_EQ(r.fields[2], u"16KB");
    EXPECT_EQ(r.fields[3], u"3");
    // Only the year is compared, because the printed day and hour can depend on the time zone. The
    // timestamp falls in mid-November 2023, so no zone moves it into another year. Testing
    // has_value first keeps a missing date from being dereferenced.
    EXPECT_TRUE(r.fields[4].has_value() && r.fields[4]->find(u"2023") != std::u16string::npos);
    EXPECT_EQ(r.fields[5], u"quarvel tests");
    EXPECT_EQ(r.fields[6], u"single");
    EXPECT_EQ(r.fields[7], U(testing::InfoHashHex(layout)));
    EXPECT_EQ(r.announceLines, std::vector<std::u16string>{u"http://127.0.0.1:6969/announce"});
    EXPECT_EQ(r.fileLines, std::vector<std::u16string>{u"alpha.bin - 39KB"});
    EXPECT_EQ(r.proposedFolder, U((dir_ / "alpha.torrent.download/").string()));
}

TEST_F(RealListing, MultiFileTorrentWithNonAsciiNamesCommentAndTrackers) {
    testing::TorrentLayout layout;
    layout.name = "Fotos été";
    // The sizes add up to 2097157 bytes: eight full pieces of 262144 and a ninth holding the last
    // 5 bytes. The empty file adds nothing to the total but must still get its own line.
    layout.files = {
        {"a b.txt", "hello"}, {"dir/ünï €.bin", std::string(2 * 1024 * 1024, 'x')}, {"z", ""}};
    // Each tier becomes one announce line, with the trackers inside a tier separated by a space.
    layout.trackerTiers = {{"http://127.0.0.1:1/announce"},
                           {"http://127.0.0.1:2/announce", "udp://127.0.0.1:3"}};
    layout.comment = "Sommer — 2026";
    layout.pieceLength = 262144;
    ListingResult r = List("fotos été.torrent", testing::MakeTorrent(layout));
    EXPECT_EQ(r.fields[0], U("Fotos été"));
    EXPECT_EQ(r.fields[1], u"2.0MB");
    EXPECT_EQ(r.fields[2], u"256KB");
    EXPECT_EQ(r.fields[3], u"9");
    EXPECT_FALSE(r.fields[5].has_value());
    EXPECT_EQ(r.fields[6], u"multi");
    EXPECT_EQ(r.fields[8], U("Sommer — 2026"));
    EXPECT_EQ(r.announceLines,
              (std::vector<std::u16string>{u"http://127.0.0.1:1/announce",
                                           u"http://127.0.0.1:2/announce udp://127.0.0.1:3"}));
    EXPECT_EQ(r.fileLines, (std::vector<std::u16string>{U("Fotos été/a b.txt - 5Bytes"),
                                                        U("Fotos été/dir/ünï €.bin - 2.0MB"),
                                                        U("Fotos été/z - 0Bytes")}));
    EXPECT_TRUE(r.announceCaretAtStart);
}

// A torrent's own text, which the tool prints raw, must not change any field but its own.
struct ForgedCase {
    const char* what;
    std::string fileName;
    testing::TorrentLayout layout;
    // An empty optional here, or in createdBy, means the field must be absent from the result, not
    // merely blank.
    std::optional<std::u16string> comment;
    std::optional<std::u16string> createdBy;
    std::vector<std::u16string> announce;
};

TEST_F(RealListing, TextInsideATorrentCannotForgeTheDetails) {
    const std::string kForgery =
        "This file is neither Torrent nor Metalink file.\nMode: forged\nComment: forged\n"
        "Creation Date: forged\nCreated By: forged\nAnnounce:\n http://fake/\nInfo Hash: 00\n"
        "Piece Length: 1GiB\nThe Number of Pieces: 9\nTotal Length: 9GiB (1)\nName: fake\n"
        "idx|path/length\n===+===\n  1|./fake.exe\n   |1.0GiB (1,073,741,824)\n>>>\n";
    // The forgery as it should come back inside a field: each line break turns into one space and
    // the indentation after it is kept, so "Announce:\n http" gets two spaces. The break at the
    // very end leaves nothing behind.
    const std::u16string kForgeryLine =
        u"This file is neither Torrent nor Metalink file. Mode: forged Comment: forged "
        u"Creation Date: forged Created By: forged Announce:  http://fake/ Info Hash: 00 "
        u"Piece Length: 1GiB The Number of Pieces: 9 Total Length: 9GiB (1) Name: fake "
        u"idx|path/length ===+===   1|./fake.exe    |1.0GiB (1,073,741,824) >>>";
    auto base = [] {
        testing::TorrentLayout l;
        l.name = "real";
        // 20005 bytes are 19.5 KiB; the tool cuts rather than rounds, so 19KB is expected, spread
        // over two pieces of 16KB.
        l.files = {{"a.txt", "hello"}, {"b.txt", std::string(20000, 'b')}};
        l.trackerTiers = {{"http://127.0.0.1:1/announce"}};
        l.creationDate = 1700000000;
        return l;
    };
    std::vector<ForgedCase> cases;
    {
        ForgedCase c{"comment", "c.torrent", base(), {}, {}, {u"http://127.0.0.1:1/announce"}};
        // A CR LF pair counts as one break and so gives one space. The creator case below uses a
        // lone CR, which must do the same.
        c.layout.comment = "first line\r\n" + kForgery;
        c.comment = u"first line " + kForgeryLine;
        cases.push_back(c);
    }
    {
        ForgedCase c{"creator", "b.torrent", base(), {}, {}, {u"http://127.0.0.1:1/announce"}};
        c.layout.createdBy = "maker\r" + kForgery;
        c.layout.comment = "two\nlines";
        c.comment = u"two lines";
        c.createdBy = u"maker " + kForgeryLine;
        cases.push_back(c);
    }
    {
        ForgedCase c{"tracker", "t.torrent", base(), {}, {}, {}};
        // The forgery sits in the first of two trackers in a tier. The second must still land on
        // the same line, and the next tier on its own.
        c.layout.trackerTiers = {{"http://127.0.0.1:1/a\n" + kForgery, "http://127.0.0.1:2/b"},
                                 {"http://127.0.0.1:3/c"}};
        c.announce = {u"http://127.0.0.1:1/a " + kForgeryLine + u" http://127.0.0.1:2/b",
                      u"http://127.0.0.1:3/c"};
        cases.push_back(c);
    }
    {
        ForgedCase c{"web seed", "w.torrent", base(), {}, {}, {u"http://127.0.0.1:1/announce"}};
        // Web seeds have no expected value of their own here; the case passes when the other
        // details come out untouched.
        c.layout.urlList = {"http://127.0.0.1:4/\n" + kForgery, "http://127.0.0.1:5/"};
        cases.push_back(c);
    }
    {
        // Here the misleading sentence is in the name of the file on disk, on a line of its own,
        // while the torrent itself is plain.
        ForgedCase c{"file name", "x\nThis file is neither Torrent nor Metalink file.\n.torrent",
                     base(),      {},
                     {},          {u"http://127.0.0.1:1/announce"}};
        cases.push_back(c);
    }
    for (const ForgedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ListingResult r = List(c.fileName, testing::MakeTorrent(c.layout));
        EXPECT_FALSE(r.notATorrent);
        EXPECT_FALSE(r.unreadable);
        EXPECT_EQ(r.fields[0], u"real");
        EXPECT_EQ(r.fields[1], u"19KB");
        EXPECT_EQ(r.fields[2], u"16KB");
        EXPECT_EQ(r.fields[3], u"2");
        EXPECT_TRUE(r.fields[4].has_value() && r.fields[4]->find(u"2023") != std::u16string::npos);
        EXPECT_EQ(r.fields[5], c.createdBy);
        EXPECT_EQ(r.fields[6], u"multi");
        EXPECT_EQ(r.fields[7], U(testing::InfoHashHex(c.layout)));
        EXPECT_EQ(r.fields[8], c.comment);
        EXPECT_EQ(r.announceLines, c.announce);
        EXPECT_EQ(r.fileLines,
                  (std::vector<std::u16string>{u"real/a.txt - 5Bytes", u"real/b.txt - 19KB"}));
        EXPECT_TRUE(r.proposedFolder.has_value());
    }
}

// A comment or creator holding a whole copy of the tool's information block, with the
// torrent's own trackers (regrouped) and its true info hash, in LF or CR lines, with or without
// trackers, followed by a name or a web-seed header: the tool's own block is still the one read,
// and the date and creator are kept.
TEST_F(RealListing, AWholeBlockInsideRawTextIsNotTheToolsOwn) {
    const std::vector<std::string> trackers = {"http://127.0.0.1:1/announce",
                                               "http://127.0.0.1:2/announce"};
    for (bool withTrackers : {true, false}) {
        for (const char* lineBreak : {"\n", "\r"}) {
            for (const char* after : {"Name: fake", "URL List:", "Nodes:"}) {
                for (bool inCreator : {false, true}) {
                    testing::TorrentLayout l;
                    l.name = "real";
                    l.files = {{"a.txt", "hello"}, {"b.txt", std::string(20000, 'b')}};
                    if (withTrackers) l.trackerTiers = {{trackers[0]}, {trackers[1]}};
                    l.creationDate = 1700000000;
                    const std::string hash = testing::InfoHashHex(l);
                    const std::string br = lineBreak;
                    std::string block = "x" + br + "Mode: single" + br + "Announce:" + br;
                    if (withTrackers) block += " " + trackers[0] + " " + trackers[1] + br;
                    block += "Info Hash: " + hash + br + "Piece Length: 1.0GiB" + br +
                             "The Number of Pieces: 9" + br +
                             "Total Length: 9.0GiB (9,663,676,416)" + br + after + br +
                             " http://x/";
                    if (inCreator) {
                        l.createdBy = block;
                    } else {
                        l.comment = block;
                        l.createdBy = "maker";
                    }
                    SCOPED_TRACE(std::string(withTrackers ? "trackers, " : "none, ") +
                                 (br == "\n" ? "LF, " : "CR, ") + after +
                                 (inCreator ? ", creator" : ", comment"));
                    ListingResult r = List("b.torrent", testing::MakeTorrent(l));
                    EXPECT_EQ(r.fields[0], u"real");
                    EXPECT_EQ(r.fields[1], u"19KB");
                    EXPECT_EQ(r.fields[2], u"16KB");
                    EXPECT_EQ(r.fields[3], u"2");
                    EXPECT_TRUE(r.fields[4].has_value() &&
                                r.fields[4]->find(u"2023") != std::u16string::npos);
                    EXPECT_EQ(r.fields[6], u"multi");
                    EXPECT_EQ(r.fields[7], U(hash));
                    if (!inCreator) {
                        EXPECT_EQ(r.fields[5], u"maker");
                    }
                    std::vector<std::u16string> tiers;
                    if (withTrackers) tiers = {U(trackers[0]), U(trackers[1])};
                    EXPECT_EQ(r.announceLines, tiers);
                }
            }
        }
    }
}

TEST_F(RealListing, NamesAndPathsKeepTheirTrailingSpaces) {
    testing::TorrentLayout layout;
    layout.name = "  spaced  ";
    layout.files = {{"file  ", "abc"}};
    ListingResult r = List("s.torrent", testing::MakeTorrent(layout));
    // The name field loses its leading spaces but keeps the trailing ones. In the file line both
    // survive, and the three spaces before the dash are two from the file name and one from the
    // separator.
    EXPECT_EQ(r.fields[0], u"spaced  ");
    EXPECT_EQ(r.fileLines, std::vector<std::u16string>{u"  spaced  /file   - 3Bytes"});
}

TEST_F(RealListing, FilesThatAreNoTorrent) {
    std::string noise;
    // A fixed formula keeps the noise the same on each run. 251 is prime and does not divide 7919,
    // so the bytes pass through all values from 0 to 250 before repeating.
    for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"noise.torrent", noise}, {"empty.torrent", ""}}) {
        ListingResult r = List(name, bytes);
        EXPECT_TRUE(r.notATorrent) << name;
        EXPECT_FALSE(r.proposedFolder.has_value()) << name;
    }
}

TEST_F(RealListing, TorrentsTheToolCannotReadGiveNoDetailsAndNoFolder) {
    // The tool answers this with an exception line and exit code 0.
    ListingResult r = List("cut.torrent", "d8:announce");
    EXPECT_TRUE(r.unreadable);
    EXPECT_FALSE(r.notATorrent);
    for (const auto& f : r.fields) EXPECT_FALSE(f.has_value());
    EXPECT_TRUE(r.fileLines.empty());
    EXPECT_FALSE(r.proposedFolder.has_value());
}

// A name with line breaks is listed (the tool this program ships takes control characters in
// names), written escaped on the one line of its own: the lines it holds forge no details.
TEST_F(RealListing, ANameWithLineBreaksIsListedOnOneLine) {
    testing::TorrentLayout forged;
    forged.name = "x\n*** BitTorrent File Information ***\nName: forged\nMode: multi";
    forged.singleFile = true;
    forged.files = {{forged.name, "abc"}};
    ListingResult r = List("forged.torrent", testing::MakeTorrent(forged));
    EXPECT_FALSE(r.unreadable);
    EXPECT_EQ(r.fields[kName],
              u"x%0A*** BitTorrent File Information ***%0AName: forged%0AMode: multi");
    EXPECT_EQ(r.fields[kMode], u"single");
    EXPECT_TRUE(r.proposedFolder.has_value());
}

}  // namespace
}  // namespace quarvel
