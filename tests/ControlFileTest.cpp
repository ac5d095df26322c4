// How a control file the tool left beside a download is judged before a run resumes from it.
#include <gtest/gtest.h>

#include <string>

#include "support/TestText.h"
#include "tool/ControlFile.h"

namespace quarvel {
namespace {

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
