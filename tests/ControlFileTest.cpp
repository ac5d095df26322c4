// How a control file the tool left beside a download is judged before a run resumes from it: as
// the tool's own loader judges it, in time linear in its bytes. That the loader agrees is shown
// by the real tool, on the same table, in the download suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ControlFiles.h"
#include "support/TestText.h"
#include "tool/ControlFile.h"

namespace quarvel {
namespace {

using testing::ControlFile;
using testing::InFlight;

TEST(JudgeControlFile, TakesWhatTheToolTakesAndRefusesWhatItRefuses) {
    const std::string hash(20, '\xab');
    const ControlFileTorrent torrent{u"abababababababababababababababababababab", 10 * 256 * 1024,
                                     256 * 1024, 10};
    for (const auto& c : testing::ControlFileCases(hash, torrent)) {
        const ControlFileVerdict verdict = JudgeControlFile(c.bytes, true, torrent);
        EXPECT_EQ(verdict.takes, c.takes) << c.what << ": " << verdict.refusal;
    }
    // The hash in upper case is the same hash; no hash known, only the shape is judged.
    const std::string good = ControlFile(hash, 256 * 1024, 10 * 256 * 1024, std::string(2, '\0'));
    ControlFileTorrent upper = torrent;
    upper.infoHashHex = u"ABABABABABABABABABABABABABABABABABABABAB";
    EXPECT_TRUE(ControlFileFits(good, upper));
    EXPECT_TRUE(ControlFileFits(good, ControlFileTorrent{}));
    // Cut short by the read limit, not by its end: what lies beyond is the tool's to read.
    const std::string cut = good.substr(0, good.size() - 3);
    EXPECT_FALSE(JudgeControlFile(cut, true, torrent).takes);
    EXPECT_TRUE(JudgeControlFile(cut, false, torrent).takes);
}

// What a reopened download shows before Download is pressed: whole pieces (the last one
// shorter) and the blocks written of pieces in flight, as the tool counts them.
TEST(ControlFileDone, CountsWholePiecesAndWrittenBlocks) {
    const std::string hash(20, '\xab');
    constexpr uint32_t kPiece = 64 * 1024;          // four blocks
    constexpr uint64_t kTotal = 9 * kPiece + 1000;  // ten pieces, the last of 1000 bytes
    const ControlFileTorrent torrent{u"abababababababababababababababababababab", kTotal, kPiece,
                                     10};
    struct Case {
        const char* label;
        std::string bitfield;
        std::vector<InFlight> inFlight;
        uint64_t done;
    };
    const Case cases[] = {
        {"nothing yet", std::string("\0\0", 2), {}, 0},
        {"the first piece", std::string("\x80\0", 2), {}, kPiece},
        {"the short last piece", std::string("\0\x40", 2), {}, 1000},
        {"all", "\xff\xc0", {}, kTotal},
        {"bits past the last piece count nothing", std::string("\0\x3f", 2), {}, 0},
        {"blocks of a piece in flight",
         std::string("\x80\0", 2),
         {{3, kPiece, "\xa0"}},  // its first and third blocks
         kPiece + 2 * 16 * 1024},
        {"a short last piece in flight", std::string("\0\0", 2), {{9, 1000, "\x80"}}, 1000},
        {"a piece in flight that is marked whole counts once",
         std::string("\x80\0", 2),
         {{0, kPiece, "\xf0"}},
         kPiece},
    };
    for (const auto& c : cases) {
        const auto done =
            ControlFileDone(ControlFile(hash, kPiece, kTotal, c.bitfield, c.inFlight), torrent);
        ASSERT_TRUE(done) << c.label;
        EXPECT_EQ(done->done, c.done) << c.label;
        EXPECT_EQ(done->total, kTotal) << c.label;
    }
    // One the tool would not take says nothing.
    EXPECT_FALSE(
        ControlFileDone(ControlFile(hash, kPiece, kTotal, std::string("\x80", 1)), torrent));
}

// A hostile file's numbers are only numbers: pieces in flight each claiming a length near 4 GiB,
// a count of them far past the file's end. The reading goes as far as the bytes do (its cost,
// in proportion to them, is a figure of the benchmarks: control_file_8mb_*).
TEST(JudgeControlFile, AHostileFilesClaimsReachNoFurtherThanItsBytes) {
    const std::string hash(20, '\xab');
    const uint32_t kHuge = 0xffffc000u;  // the longest piece a header can hold
    const std::string blocks(((uint64_t{kHuge} + 16383) / 16384 + 7) / 8, '\xff');
    std::vector<InFlight> claims;
    for (uint32_t i = 0; i < 300; ++i) claims.push_back({i, kHuge, blocks});
    std::string file =
        ControlFile(hash, kHuge, uint64_t{kHuge} * 300, std::string(38, '\0'), claims, 1000000);
    file.resize(kControlFileReadLimit);
    const ControlFileVerdict verdict = JudgeControlFile(file, false, ControlFileTorrent{});
    EXPECT_TRUE(verdict.takes);  // as far as the bytes go; the tool reads on
    // Whole pieces' worth of blocks for every claim the bytes held, and no more.
    EXPECT_EQ(verdict.progress.done % kHuge, 0u);
    EXPECT_LT(verdict.progress.done / kHuge, 300u);
    EXPECT_FALSE(JudgeControlFile(file, true, ControlFileTorrent{}).takes);  // cut short
}

}  // namespace
}  // namespace quarvel
