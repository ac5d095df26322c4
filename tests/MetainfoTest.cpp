#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/Text.h"
#include "support/TestText.h"
#include "torrent/Bencode.h"
#include "torrent/Metainfo.h"
#include "torrent/Sha1.h"

namespace quarvel {
namespace {

using testing::U8;

// Encodes a text as its length in bytes, a colon and the bytes: "info" becomes "4:info". The
// length counts bytes, not characters, so "\xc3\xa9.txt" gets a 6 although it shows five
// characters.
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// A v1 torrent of one 40,000-byte file in 16 KiB pieces, with info's entries given in full.
std::string Torrent(const std::string& infoEntries, const std::string& rootEntries = "") {
    // The first "e" closes info and the second the root. Root entries land ahead of "info"
    // whatever their keys, so one such as "url-list" leaves the root unsorted, which ReadMetainfo
    // accepts.
    return "d" + rootEntries + Str("info") + "d" + infoEntries + "ee";
}
// A v1 piece hash is a 20-byte SHA-1 digest, so Pieces(3) holds 60 bytes. The filler matches no
// real data; only its length matters to these tests.
std::string Pieces(int count) {
    return Str("pieces") + Str(std::string(20 * static_cast<std::size_t>(count), 'h'));
}
// 40,000 bytes in pieces of 16,384 fill two and part of a third, hence three hashes. The keys
// stand in sorted order, and a test that appends an entry after them decides whether that order
// holds.
const std::string kSingle = Str("length") + "i40000e" + Str("name") + Str("a.bin") +
                            Str("piece length") + "i16384e" + Pieces(3);

std::string HexOf(const std::string& bytes) {
    return U8(HexDigest(Sha1(bytes)));
}

TEST(Sha1, KnownAnswers) {
    // With no input the digest comes from the padding alone.
    EXPECT_EQ(HexOf(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(HexOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits the last block.
    EXPECT_EQ(HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding needs a block of its own
    // after a long run of full ones.
    EXPECT_EQ(HexOf(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Every malformed input is refused, with its reason.
TEST(ReadMetainfo, RefusesMalformedInputWithAReason) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::string deep = std::string(65, 'l') + std::string(65, 'e');
    const Case cases[] = {
        {"empty", "", "ends too soon"},
        {"truncated key", "d8:announce", "ends too soon"},
        {"truncated text", "d4:info5:ab", "text runs past the end"},
        {"truncated dictionary", Torrent(kSingle).substr(0, 30), "ends too soon"},
        {"leading zero in a number", Torrent(kSingle + Str("private") + "i01e"),
         "number has a leading zero"},
        {"minus zero", Torrent(kSingle + Str("private") + "i-0e"), "minus zero"},
        {"empty number", Torrent(kSingle + Str("private") + "ie"), "number has no digits"},
        {"leading zero in a length", "d04:infode", "text length has a leading zero"},
        {"negative length of a text", "l-4:infoe", "starts no value"},
        {"number beyond 64 bits", Torrent(kSingle + Str("x") + "i9223372036854775808e"),
         "number is too large"},
        {"length beyond 64 bits", "d99999999999999999999:x", "text length is too large"},
        {"text length without a colon", "d4-info", "does not end with a colon"},
        {"number without its end", "li12", "ends too soon"},
        {"key that is no text", "di1e1:ae", "key is not a text"},
        {"key without a value", "d1:ae", "key has no value"},
        {"nesting past the bound", deep, "nests deeper than 64"},
        {"trailing bytes", Torrent(kSingle) + "x", "bytes follow the end"},
        {"two values", Torrent(kSingle) + Torrent(kSingle), "bytes follow the end"},
        {"not a dictionary", "le", "not a dictionary"},
        {"no info", "d3:fooi1ee", "no info dictionary"},
        {"negative file length",
         Torrent(Str("length") + "i-1e" + Str("name") + Str("a") + Str("piece length") + "i16384e" +
                 Pieces(0)),
         "length is negative"},
        {"negative length in a file list",
         Torrent(Str("files") + "ld" + Str("length") + "i-5e" + Str("path") + "l1:aeee" +
                 Str("name") + Str("d") + Str("piece length") + "i16384e" + Pieces(0)),
         "file 1 has a negative length"},
        {"empty path",
         Torrent(Str("files") + "ld" + Str("length") + "i5e" + Str("path") + "leee" + Str("name") +
                 Str("d") + Str("piece length") + "i16384e" + Pieces(1)),
         "file 1 has an empty path"},
        {"file that is no dictionary, after one written the usual way",
         Torrent(Str("files") + "ld" + Str("length") + "i5e" + Str("path") + "l1:ae" + "e" +
                 "l1:be" + "e" + Str("name") + Str("d") + Str("piece length") + "i16384e" +
                 Pieces(1)),
         "file 2 is not a dictionary"},
        {"path part that is a number",
         Torrent(Str("files") + "ld" + Str("length") + "i5e" + Str("path") + "li1eeee" +
                 Str("name") + Str("d") + Str("piece length") + "i16384e" + Pieces(1)),
         "not a text"},
        {"zero piece length",
         Torrent(Str("length") + "i5e" + Str("name") + Str("a") + Str("piece length") + "i0e" +
                 Pieces(1)),
         "piece length is missing or not positive"},
        {"negative piece length",
         Torrent(Str("length") + "i5e" + Str("name") + Str("a") + Str("piece length") + "i-16e" +
                 Pieces(1)),
         "piece length is missing or not positive"},
        {"pieces cut inside a hash",
         Torrent(Str("length") + "i5e" + Str("name") + Str("a") + Str("piece length") + "i16384e" +
                 Str("pieces") + Str(std::string(21, 'h'))),
         "not a whole number of hashes"},
        {"too few pieces",
         Torrent(Str("length") + "i40000e" + Str("name") + Str("a") + Str("piece length") +
                 "i16384e" + Pieces(2)),
         "number of pieces does not fit"},
        {"no pieces and no v2", Torrent(Str("length") + "i5e" + Str("piece length") + "i16e"),
         "pieces are missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetainfoRead read = ReadMetainfo(c.bytes);
        EXPECT_FALSE(read.info.has_value());
        EXPECT_NE(read.fault.find(c.reason), std::string::npos) << read.fault;
        EXPECT_FALSE(read.tooLarge);
    }
}

TEST(ReadMetainfo, RefusesAFileOverTheLimitWithoutReadingIt) {
    // A torrent that would be well-formed but for its size: a 70 MB comment.
    const std::string big = Torrent(kSingle, Str("comment") + Str(std::string(70'000'000, 'c')));
    MetainfoRead read = ReadMetainfo(big);
    EXPECT_FALSE(read.info.has_value());
    EXPECT_TRUE(read.tooLarge);
    EXPECT_EQ(read.fault, "it is larger than 64 MB");
    // Just at the limit it is read.
    const std::size_t frame = Torrent(kSingle, Str("comment") + ":").size();
    // The frame already counts the colon after the length, so what is left is the limit less the
    // frame and the eight length digits.
    const std::string comment(kMaxTorrentBytes - frame - 8, 'c');  // its length has 8 digits
    const std::string atLimit = Torrent(kSingle, Str("comment") + Str(comment));
    // Guards the sum above: if the limit changed so that the comment's length took seven or nine
    // digits, the size would be off and the next check would no longer test the boundary.
    ASSERT_EQ(atLimit.size(), kMaxTorrentBytes);
    EXPECT_TRUE(ReadMetainfo(atLimit).info.has_value());
}

// Unsorted and repeated keys are no fault of the encoding: the swarm knows the torrent by the
// hash of its bytes as they stand. They are noted, and a repeated key's last value is read, as
// the download tool reads it.
TEST(ReadMetainfo, KeysOutOfOrderOrRepeatedAreReadAndNoted) {
    struct Case {
        const char* what;
        std::string info;
        std::string root;
        // Expected infoCanonical. It covers info at any depth, as the row with "path" before
        // "length" shows, but not the root: "zz" before "aa" there still gives true.
        bool canonical;
        const char* name;
    };
    // Both keys sort after "length", "files" and "name", so the entries placed before them alone
    // decide whether a row is in order.
    const std::string rest = Str("piece length") + "i16384e" + Pieces(3);
    const Case cases[] = {
        {"sorted", Str("length") + "i40000e" + Str("name") + Str("a.bin") + rest, "", true,
         "a.bin"},
        {"unsorted in info", Str("name") + Str("a.bin") + Str("length") + "i40000e" + rest, "",
         false, "a.bin"},
        {"repeated in info",
         Str("length") + "i40000e" + Str("name") + Str("first") + Str("name") + Str("last") + rest,
         "", false, "last"},
        {"unsorted deeper in info",
         Str("files") + "ld" + Str("path") + "l1:ae" + Str("length") + "i40000eee" + Str("name") +
             Str("d") + rest,
         "", false, "d"},
        {"unsorted outside info only",
         Str("length") + "i40000e" + Str("name") + Str("a.bin") + rest,
         Str("zz") + "i1e" + Str("aa") + "i2e", true, "a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built here rather than by Torrent, so the test holds the exact span to compare with,
        // including the dictionary's own "d" and "e".
        const std::string infoBytes = "d" + c.info + "e";
        MetainfoRead read = ReadMetainfo("d" + c.root + Str("info") + infoBytes + "e");
        ASSERT_TRUE(read.info.has_value()) << read.fault;
        EXPECT_EQ(read.info->infoCanonical, c.canonical);
        // The bytes must come back neither sorted nor rid of repeated keys, since the hash below
        // is taken over them and any change would name a different torrent.
        EXPECT_EQ(read.info->infoBytes, infoBytes);
        EXPECT_EQ(read.info->infoHash, Sha1(infoBytes));
        EXPECT_EQ(read.info->name, c.name);
        EXPECT_EQ(read.info->totalLength, 40000);
    }
}

TEST(ReadMetainfo, ReadsVersionsPieceLengthsAndFiles) {
    // Piece lengths past 32 bits stay whole.
    for (int64_t pieceLength : {int64_t{1} << 31, (int64_t{1} << 32) + 16384}) {
        SCOPED_TRACE(pieceLength);
        MetainfoRead read = ReadMetainfo(Torrent(
            Str("length") + "i6442450944e" + Str("name") + Str("big") + Str("piece length") + "i" +
            std::to_string(pieceLength) + "e" + Pieces(pieceLength == int64_t{1} << 31 ? 3 : 2)));
        ASSERT_TRUE(read.info.has_value()) << read.fault;
        EXPECT_EQ(read.info->pieceLength, pieceLength);
        EXPECT_EQ(read.info->pieceCount, pieceLength == int64_t{1} << 31 ? 3 : 2);
    }

    // v2 only: no v1 pieces, nothing else required; hybrid: both.
    MetainfoRead v2 =
        ReadMetainfo(Torrent(Str("file tree") + "d1:ad0:d6:lengthi5eeee" + Str("meta version") +
                             "i2e" + Str("name") + Str("a") + Str("piece length") + "i16384e"));
    ASSERT_TRUE(v2.info.has_value()) << v2.fault;
    EXPECT_TRUE(v2.info->V2Only());
    MetainfoRead hybrid = ReadMetainfo(Torrent(kSingle + Str("meta version") + "i2e"));
    ASSERT_TRUE(hybrid.info.has_value()) << hybrid.fault;
    EXPECT_FALSE(hybrid.info->V2Only());
    EXPECT_EQ(hybrid.info->metaVersion, 2);
    EXPECT_TRUE(hybrid.info->hasV1Pieces);

    // Files in order, the .utf-8 keys preferred, the attributes, the web seeds.
    const std::string files =
        Str("files") + "l" + "d" + Str("length") + "i30000e" + Str("path") + "l" + Str("raw") +
        Str("\xe9.txt") + "e" + Str("path.utf-8") + "l" + Str("sub") + Str("\xc3\xa9.txt") + "ee" +
        "d" + Str("attr") + Str("p") + Str("length") + "i2768e" + Str("path") + "l" + Str(".pad") +
        Str("2768") + "ee" + "d" + Str("attr") + Str("xh") + Str("length") + "i7232e" +
        Str("path") + "l" + Str("run") + "ee" + "e";
    MetainfoRead multi = ReadMetainfo(
        Torrent(files + Str("name") + Str("raw") + Str("name.utf-8") +
                    Str("Fotos \xc3\xa9t\xc3\xa9") + Str("piece length") + "i16384e" + Pieces(3),
                Str("url-list") + "l" + Str("http://127.0.0.1:1/") + "e"));
    ASSERT_TRUE(multi.info.has_value()) << multi.fault;
    const Metainfo& m = *multi.info;
    EXPECT_EQ(m.name, "Fotos \xc3\xa9t\xc3\xa9");
    EXPECT_FALSE(m.singleFile);
    ASSERT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.files[0].path, (std::vector<std::string>{"sub", "\xc3\xa9.txt"}));
    EXPECT_EQ(m.files[0].length, 30000);
    EXPECT_FALSE(m.files[0].Padding());
    EXPECT_EQ(m.files[1].path, (std::vector<std::string>{".pad", "2768"}));
    EXPECT_TRUE(m.files[1].Padding());
    // A path read with others shares their text: one added to keeps that text as it was.
    PathParts grown = m.files[0].path;
    grown.push_back("more");
    EXPECT_EQ(grown, (std::vector<std::string>{"sub", "\xc3\xa9.txt", "more"}));
    EXPECT_EQ(m.files[0].path, (std::vector<std::string>{"sub", "\xc3\xa9.txt"}));
    EXPECT_EQ(m.files[1].path, (std::vector<std::string>{".pad", "2768"}));
    EXPECT_EQ(m.files[2].attr, "xh");
    EXPECT_EQ(m.totalLength, 40000);
    EXPECT_EQ(m.webSeeds, std::vector<std::string>{"http://127.0.0.1:1/"});

    MetainfoRead single = ReadMetainfo(Torrent(kSingle, Str("url-list") + Str("http://x/")));
    ASSERT_TRUE(single.info.has_value());
    EXPECT_TRUE(single.info->singleFile);
    ASSERT_EQ(single.info->files.size(), 1u);
    EXPECT_TRUE(single.info->files[0].path.empty());
    EXPECT_EQ(single.info->files[0].length, 40000);
    EXPECT_EQ(single.info->webSeeds, std::vector<std::string>{"http://x/"});
}

// The one canonical spelling is what Check accepts, whatever the nesting.
// The name is read from the key the tool reads: a "name.utf-8" that is no text leaves the
// torrent nameless, whatever "name" says, as no name at all does; an empty text is a name.
TEST(ReadMetainfo, ANameIsTheTextTheToolReads) {
    const std::string rest = Str("length") + "i40000e" + Str("piece length") + "i16384e" + Pieces(3);
    const struct {
        std::string entries;
        bool nameless;
        std::string name;
    } cases[] = {
        {rest, true, ""},
        {Str("name") + Str("good") + Str("name.utf-8") + "i5e" + rest, true, ""},
        {Str("name") + Str("") + rest, false, ""},
        {Str("name") + Str("raw") + Str("name.utf-8") + Str("utf") + rest, false, "utf"},
    };
    for (const auto& c : cases) {
        MetainfoRead read = ReadMetainfo(Torrent(c.entries));
        ASSERT_TRUE(read.info.has_value()) << read.fault;
        EXPECT_EQ(read.info->nameless, c.nameless) << c.entries;
        EXPECT_EQ(read.info->name, c.name) << c.entries;
    }
}

// Padding is what the torrent marks; a name alone makes padding only of a file that plainly is
// (the rest of a piece, before another file), as the download tool judges it: a real file named
// so is listed, counted and checked.
TEST(ReadMetainfo, PaddingIsMarkedOrPlainlyPaddingByName) {
    struct Case {
        std::string name;
        int length;
        std::string attr;
        bool padding;
    };
    // Pieces of 1 KiB.
    const std::vector<Case> table = {
        {"a", 512, "", false},
        {".pad", 512, "p", true},
        {"b", 300, "", false},
        {"_____padding_file_0_if you see this file____", 724, "", true},
        {"c", 100, "", false},
        {"_____padding_file_1_setup.exe", 500, "", false},  // ends inside a piece
        {"d", 1448, "", false},
        {"_____padding_file_2", 1024, "", false},  // a whole piece
        {"e", 100, "", false},
        {"_____padding_file_3", 924, "", false},  // the last file
    };
    std::string files = Str("files") + "l";
    int total = 0;
    for (const Case& c : table) {
        files += "d" + (c.attr.empty() ? "" : Str("attr") + Str(c.attr)) + Str("length") + "i" +
                 std::to_string(c.length) + "e" + Str("path") + "l" + Str(c.name) + "ee";
        total += c.length;
    }
    files += "e";
    ASSERT_EQ(total % 1024, 0);
    MetainfoRead read = ReadMetainfo(Torrent(files + Str("name") + Str("t") +
                                             Str("piece length") + "i1024e" +
                                             Pieces(total / 1024)));
    ASSERT_TRUE(read.info.has_value()) << read.fault;
    ASSERT_EQ(read.info->files.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(read.info->files[i].Padding(), table[i].padding) << table[i].name;
}

// The one canonical spelling is what Check accepts, whatever the nesting.
TEST(Bencode, ChecksNestingUpToTheBoundAndReadsValues) {
    const std::string atBound = std::string(64, 'l') + std::string(64, 'e');
    // Check returns a value only when it finds a fault, so an empty result means the text was
    // accepted. It takes any kind of value at the top, while ReadMetainfo insists on a dictionary.
    EXPECT_FALSE(bencode::Check(atBound).has_value());
    EXPECT_FALSE(bencode::Check("i-42e").has_value());
    EXPECT_FALSE(bencode::Check("0:").has_value());
    EXPECT_FALSE(bencode::Check("i0e").has_value());
    EXPECT_EQ(bencode::First("i-9223372036854775807e").Integer(), -9223372036854775807);
    const bencode::Value list = bencode::First("l1:ai5eld1:xleee0:e");
    std::vector<bencode::Value> items = bencode::Items(list);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].String(), "a");
    EXPECT_EQ(items[1].Integer(), 5);
    // A nested list counts as one item and keeps its whole encoding, with the closing "e" of each
    // level. Stopping at the first "e" would split it and shift the items after it.
    EXPECT_EQ(items[2].bytes, "ld1:xleee");
    EXPECT_EQ(items[3].String(), "");
}

}  // namespace
}  // namespace quarvel
