#include <gtest/gtest.h>

#include <filesystem>

#include "output/ListingReader.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::U;

const std::array<std::u16string, kDetailFieldCount> kKeys = testing::ListingKeys();

class RealListing : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quarvel-listing-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists a file with the real tool and reads the listing.
    ListingResult List(const std::string& fileName, const std::string& bytes) {
        fs::path file = dir_ / fileName;
        testing::WriteFile(file, bytes);
        testing::Captured run = testing::RunCapture({"aria2c", file.string(), "-S"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return ReadListing(U(run.output), kKeys, U(file.string()));
    }

    fs::path dir_;
};

TEST_F(RealListing, SingleFileTorrent) {
    testing::TorrentLayout layout;
    layout.name = "alpha.bin";
    layout.singleFile = true;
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
    layout.files = {
        {"a b.txt", "hello"}, {"dir/ünï €.bin", std::string(2 * 1024 * 1024, 'x')}, {"z", ""}};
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

TEST_F(RealListing, FilesThatAreNoTorrent) {
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"noise.torrent", noise}, {"empty.torrent", ""}}) {
        ListingResult r = List(name, bytes);
        EXPECT_TRUE(r.notATorrent) << name;
        EXPECT_FALSE(r.proposedFolder.has_value()) << name;
    }
}

TEST_F(RealListing, CutTorrentGivesNoDetails) {
    // The tool answers a damaged bencoding with an exception line and exit code 0: nothing
    // matches a key, so no detail is filled and only the folder is proposed.
    ListingResult r = List("cut.torrent", "d8:announce");
    EXPECT_FALSE(r.notATorrent);
    for (const auto& f : r.fields) EXPECT_FALSE(f.has_value());
    EXPECT_TRUE(r.fileLines.empty());
    EXPECT_TRUE(r.proposedFolder.has_value());
}

}  // namespace
}  // namespace quarvel
