// How a control file the tool left beside a download is judged before a run resumes from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestText.h"
#include "tool/ControlFile.h"

namespace quarvel {
namespace {

std::string Number(uint64_t v, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}

// A piece in flight: its index, length and the bitfield of its 16 KiB blocks written.
struct InFlight {
    uint32_t index;
    uint32_t length;
    std::string blocks;
};

// A control file as the tool writes it (version 1, numbers big-endian).
std::string ControlFile(const std::string& hash, uint32_t pieceLength, uint64_t total,
                        const std::string& bitfield, const std::vector<InFlight>& inFlight = {}) {
    std::string b("\0\1", 2);
    b += Number(0, 4) + Number(hash.size(), 4) + hash + Number(pieceLength, 4) + Number(total, 8) +
         Number(0, 8) + Number(bitfield.size(), 4) + bitfield + Number(inFlight.size(), 4);
    for (const auto& piece : inFlight)
        b += Number(piece.index, 4) + Number(piece.length, 4) + Number(piece.blocks.size(), 4) +
             piece.blocks;
    return b;
}

std::string ControlFile(const std::string& hash, uint32_t pieceLength, uint64_t total,
                        uint32_t bitfieldLength) {
    return ControlFile(hash, pieceLength, total, std::string(bitfieldLength, '\xff'));
}

TEST(ControlFileFits, OnlyAWholeFileForThisTorrent) {
    const std::string hash(20, '\xab');
    const std::u16string hex = u"abababababababababababababababababababab";
    // 10 pieces of 256 KiB: two bytes of bitfield.
    const std::string good = ControlFile(hash, 256 * 1024, 10 * 256 * 1024, 2);
    EXPECT_TRUE(ControlFileFits(good, hex));
    EXPECT_TRUE(ControlFileFits(good, u"ABABABABABABABABABABABABABABABABABABABAB"));
    EXPECT_TRUE(ControlFileFits(good, u""));  // no hash known: only its shape is judged
    std::string legacy = good;                // version 0: the writer's byte order (little-endian)
    legacy[1] = 0;
    EXPECT_FALSE(ControlFileFits(legacy, hex));

    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""},
        {"cut in its header", good.substr(0, 20)},
        {"cut in its bitfield", good.substr(0, good.size() - 5)},
        {"unknown version", std::string("\0\2", 2) + good.substr(2)},
        {"another torrent", ControlFile(std::string(20, '\x01'), 256 * 1024, 10 * 256 * 1024, 2)},
        {"bitfield of the wrong size", ControlFile(hash, 256 * 1024, 10 * 256 * 1024, 3)},
        {"no piece length", ControlFile(hash, 0, 10 * 256 * 1024, 2)},
    };
    for (const auto& [label, bytes] : bad) EXPECT_FALSE(ControlFileFits(bytes, hex)) << label;
}

// What a reopened download shows before Download is pressed: whole pieces (the last one
// shorter) and the blocks written of pieces in flight, as the tool counts them.
TEST(ControlFileDone, CountsWholePiecesAndWrittenBlocks) {
    const std::string hash(20, '\xab');
    const std::u16string hex = u"abababababababababababababababababababab";
    constexpr uint32_t kPiece = 64 * 1024;          // four blocks
    constexpr uint64_t kTotal = 9 * kPiece + 1000;  // ten pieces, the last of 1000 bytes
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
        {"an index past the end counts nothing", std::string("\0\0", 2), {{12, kPiece, "\xf0"}}, 0},
    };
    for (const auto& c : cases) {
        const auto done =
            ControlFileDone(ControlFile(hash, kPiece, kTotal, c.bitfield, c.inFlight), hex);
        ASSERT_TRUE(done) << c.label;
        EXPECT_EQ(done->done, c.done) << c.label;
        EXPECT_EQ(done->total, kTotal) << c.label;
    }
    // A piece in flight cut off by the read limit: the whole pieces still count.
    std::string cut =
        ControlFile(hash, kPiece, kTotal, std::string("\x80\0", 2), {{3, kPiece, "\xa0"}});
    cut.resize(cut.size() - 3);
    ASSERT_TRUE(ControlFileDone(cut, hex));
    EXPECT_EQ(ControlFileDone(cut, hex)->done, kPiece);
    // One that does not fit says nothing.
    EXPECT_FALSE(ControlFileDone(ControlFile(hash, kPiece, kTotal, std::string("\x80", 1)), hex));
    EXPECT_FALSE(ControlFileDone(ControlFile(hash, kPiece, kTotal, "\xff\xc0"), u"00"));
}

}  // namespace
}  // namespace quarvel
