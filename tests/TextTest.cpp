#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "output/Text.h"
#include "output/TextLines.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

using testing::U;

// The default is -99, which no valid row yields, so a refusal cannot pass for a number. Leading
// spaces are skipped, but a trailing space or a leading tab makes the text invalid. Hex covers the
// full 32-bit pattern: $80000000 reads as INT32_MIN, while a ninth significant digit gives the
// default.
TEST(IntFromText, ReadsWholeTextOrGivesDefault) {
    struct Case {
        const char16_t* text;
        int32_t expected;
    };
    const Case cases[] = {
        {u"0", 0},
        {u"123456", 123456},
        {u"007", 7},
        {u"  42", 42},
        {u"+5", 5},
        {u"-5", -5},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"$1F", 31},
        {u"x1f", 31},
        {u"X1F", 31},
        {u"0x10", 16},
        {u"0XfF", 255},
        {u"-$1", -1},
        {u"$FFFFFFFF", -1},
        {u"$80000000", INT32_MIN},
        {u"$000000001", 1},  // leading zeros are not significant
        // Not integers: the default.
        {u"", -99},
        {u" ", -99},
        {u"+", -99},
        {u"-", -99},
        {u"$", -99},
        {u"0x", -99},
        {u"42 ", -99},
        {u"\t42", -99},
        {u"4 2", -99},
        {u"2089b0", -99},
        {u"2147483648", -99},
        {u"-2147483649", -99},
        {u"99999999999999999999", -99},
        {u"$100000000", -99},
        {u"$G", -99},
        {u"1.5", -99},
        {u"+-1", -99},
        {u"\uFF11", -99},  // a full-width digit is no digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntFromText(c.text, -99), c.expected) << testing::U8(c.text);
    }
}

TEST(Trim, RemovesControlCharactersAndSpacesOnly) {
    EXPECT_EQ(Trim(u"\t\r\n x \x01\x1f"), u"x");
    EXPECT_EQ(Trim(u" \x7f "), u"\x7f");
    EXPECT_EQ(Trim(u"\u00a0x\u00a0"), u"\u00a0x\u00a0");  // no-break space is no blank
    EXPECT_EQ(Trim(u"   "), u"");
    EXPECT_EQ(Trim(u""), u"");
}

TEST(PosFrom, FindsFirstOccurrenceAtOrAfterStart) {
    std::u16string s = u"[#1 SIZE:1(2%)";
    // Positions count from 1 and 0 means not found, so a start beyond the end also gives 0.
    EXPECT_EQ(PosFrom(u"[#", s, 1), 1u);
    EXPECT_EQ(PosFrom(u" ", s, 1), 4u);
    EXPECT_EQ(PosFrom(u"(", s, 4), 11u);
    EXPECT_EQ(PosFrom(u"[#", s, 2), 0u);
    EXPECT_EQ(PosFrom(u"x", s, 1), 0u);
    EXPECT_EQ(PosFrom(u"(", s, 99), 0u);
    EXPECT_EQ(PosFrom(u"%)", s, static_cast<std::size_t>(s.size() - 1)), s.size() - 1);
}

TEST(Utf, RoundTripsAndReplacesBrokenSequences) {
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(U(text), u"a\u00e9\u20ac\U0001F600z");
    EXPECT_EQ(Utf16ToUtf8(U(text)), text);
    EXPECT_EQ(U("\xC3"), u"\uFFFD");
    // Each byte of a broken sequence gets its own U+FFFD.
    EXPECT_EQ(U("\xC0\x80"), u"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(U("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
}

// A long text, ASCII runs of every length between other characters and broken bytes, decodes as
// its characters do one by one (the decoder takes ASCII many bytes at a time, into a buffer).
TEST(Utf, LongTextsDecodeAsTheirCharacters) {
    std::mt19937 rng(42);
    const std::u16string others[] = {u"\u00e9", u"\u20ac", u"\U0001F600"};
    std::string utf8;
    std::u16string utf16;
    while (utf16.size() < 20000) {
        for (std::size_t run = rng() % 40; run > 0; --run) {
            const char c = static_cast<char>('a' + rng() % 26);
            utf8 += c;
            utf16 += static_cast<char16_t>(c);
        }
        const std::size_t other = rng() % 4;
        if (other < std::size(others)) {
            utf8 += Utf16ToUtf8(others[other]);
            utf16 += others[other];
        } else {
            utf8 += '\xff';
            utf16 += u'\uFFFD';
        }
    }
    EXPECT_EQ(U(utf8), utf16);
}

// Each bidirectional control goes wherever it stands (the text is checked many units at a
// time), and the units either side of the controls' ranges, high or not, stay.
TEST(Undisguised, DropsEachBidirectionalControlWhereverItStands) {
    const char16_t controls[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069};
    const char16_t kept[] = {u'a', 0x061B, 0x061D, 0x200D, 0x2010, 0x2029, 0x202F, 0x2065, 0x206A,
                             0x6F22};
    // Past two blocks of the vector scan, with high units that are no control before each.
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (char16_t control : controls) {
                std::u16string text, shown;
                for (std::size_t i = 0; i < length; ++i) {
                    const char16_t c = i == at ? control : kept[i % std::size(kept)];
                    text += c;
                    if (i != at) shown += c;
                }
                // A second control at the end, the text's last unit.
                EXPECT_EQ(Undisguised(text + control), shown) << length << " " << at;
            }
        }
        std::u16string plain;
        for (std::size_t i = 0; i < length; ++i) plain += kept[i % std::size(kept)];
        EXPECT_EQ(Undisguised(plain), plain);
    }
}

// Lines held in one text are shared by copies: a change to one copy (a line added, or a last
// line extended) is never seen by another, and equal lines compare equal however they were made.
TEST(TextLines, CopiesShareTheTextAndNeverSeeEachOthersChanges) {
    TextLines a = {u"one", u"", u"three"};
    const TextLines b = a;
    TextLines c = a;
    a.AppendToLast(u"!");
    c.Add(u"four");
    EXPECT_EQ(a, (std::vector<std::u16string>{u"one", u"", u"three!"}));
    EXPECT_EQ(b, (std::vector<std::u16string>{u"one", u"", u"three"}));
    EXPECT_EQ(c, (std::vector<std::u16string>{u"one", u"", u"three", u"four"}));
    // Each line ends in a NUL, for what reads it in place as a C string.
    EXPECT_EQ(std::u16string(a.Terminated(2)), u"three!");
    EXPECT_EQ(a.Terminated(1)[0], u'\0');
    EXPECT_EQ(TextLines(std::vector<std::u16string>{u"a", u"bc"}), (TextLines{u"a", u"bc"}));
    EXPECT_NE((TextLines{u""}), TextLines{});
    // The same units in all, divided otherwise.
    const std::u16string_view nul(u"a\0b", 3);
    EXPECT_NE((TextLines{nul, u""}), (TextLines{u"a", std::u16string_view(u"b\0", 2)}));
}

}  // namespace
}  // namespace quarvel
