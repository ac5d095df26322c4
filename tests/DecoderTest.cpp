#include <gtest/gtest.h>

#include "platform/posix/LocaleDecoder.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// Feeds the bytes in pieces of every size and checks the text comes out whole.
void ExpectWholeInPieces(const std::string& charset, const std::string& bytes,
                         const std::u16string& expected) {
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
        auto decoder = MakeDecoder(charset);
        std::u16string out;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            out += decoder->Decode(bytes.substr(at, piece));
        EXPECT_EQ(out, expected) << charset << " in pieces of " << piece;
    }
}

TEST(LocaleDecoder, CharacterSplitBetweenReadsIsDecodedWhole) {
    ExpectWholeInPieces("UTF-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
                        u"a\u00e9\u20ac\U0001F600z");
    ExpectWholeInPieces("ANSI_X3.4-1968", "\xC3\xA9t\xC3\xA9",
                        u"\u00e9t\u00e9");  // the C locale reads UTF-8
    ExpectWholeInPieces("ISO-8859-1", "\xE9t\xE9", u"\u00e9t\u00e9");
    ExpectWholeInPieces("CP1252", "\x80\xE9", u"\u20ac\u00e9");
    ExpectWholeInPieces("EUC-JP", "\xA4\xA2x\xA4\xA4", u"\u3042x\u3044");
}

TEST(LocaleDecoder, BrokenBytesBecomeReplacementCharacters) {
    auto utf8 = MakeDecoder("UTF-8");
    EXPECT_EQ(utf8->Decode("a\xFF"
                           "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8->Decode("\xC3"), u"");      // kept back: it may go on
    EXPECT_EQ(utf8->Decode("x"), u"\uFFFDx");  // it did not
}

}  // namespace
}  // namespace quarvel
