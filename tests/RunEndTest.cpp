// What the end of a download run tells the user, and how a control file left beside a download
// is judged: both are plain functions of the core.
#include <gtest/gtest.h>

#include <string>

#include "support/TestText.h"
#include "tool/ControlFile.h"
#include "tool/FailureText.h"

namespace quarvel {
namespace {

// One sentence for each kind of failure the tool reports by its exit code.
TEST(DownloadFailureText, ChosenByTheToolsExitCode) {
    const struct {
        uint32_t code;
        const char16_t* says;
    } cases[] = {
        {9, u"not enough disk space"},
        {13, u"could not be created, opened or written"},
        {15, u"could not be created, opened or written"},
        {16, u"could not be created, opened or written"},
        {17, u"could not be created, opened or written"},
        {18, u"could not be created, opened or written"},
        {3, u"not found"},
        {4, u"not found"},
        {6, u"network problem"},
        {19, u"name could not be resolved"},
        {2, u"did not answer in time"},
        {25, u"cannot read this torrent file"},
        {26, u"cannot read this torrent file"},
        {32, u"did not match the torrent's checksums"},
        {7, u"stopped from outside"},
        {1, u"(exit code 1)"},
        {28, u"(exit code 28)"},
        {4000000000u, u"(exit code 4000000000)"},
    };
    for (const auto& c : cases) {
        std::u16string text = DownloadFailureText(c.code);
        EXPECT_NE(text.find(c.says), std::u16string::npos) << c.code << ": " << testing::U8(text);
        EXPECT_EQ(text.back(), u'.');
    }
}

// A control file as the tool writes it (version 1, numbers big-endian).
std::string ControlFile(const std::string& hash, uint32_t pieceLength, uint64_t total,
                        uint32_t bitfieldLength) {
    auto number = [](uint64_t v, int size) {
        std::string bytes;
        for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string b("\0\1", 2);
    b += number(0, 4) + number(hash.size(), 4) + hash + number(pieceLength, 4) + number(total, 8) +
         number(0, 8) + number(bitfieldLength, 4) + std::string(bitfieldLength, '\xff') +
         number(0, 4);
    return b;
}

TEST(ControlFileFits, OnlyAWholeFileForThisTorrent) {
    const std::string hash(20, '\xab');
    const std::u16string hex = u"abababababababababababababababababababab";
    // 10 pieces of 256 KiB: two bytes of bitfield.
    const std::string good = ControlFile(hash, 256 * 1024, 10 * 256 * 1024, 2);
    EXPECT_TRUE(ControlFileFits(good, hex));
    EXPECT_TRUE(ControlFileFits(good, u"ABABABABABABABABABABABABABABABABABABABAB"));
    EXPECT_TRUE(ControlFileFits(good, u""));  // no hash known: only its shape is judged
    std::string legacy = good;  // version 0: the writer's byte order (little-endian)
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

}  // namespace
}  // namespace quarvel
