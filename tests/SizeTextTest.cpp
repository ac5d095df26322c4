/*
 * Checks the two size functions with tables of input and expected text. NormalizeSize turns the
 * tool's wording into the window's, while ToolSizeText goes from a byte count to the tool's
 * wording; the last check chains the two.
 */
#include <gtest/gtest.h>

#include "output/SizeText.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

TEST(NormalizeSize, RewritesUnitsCutsByteCountsAndNamesBytes) {
    struct Case {
        const char16_t* input;
        const char16_t* expected;
    };
    // The remark from the first " (" is cut before the ending is looked at, so "100B (100)" ends
    // in B and becomes "100Bytes". A B elsewhere stays, as in "0B/1.0GiB", and so does one closing
    // KB, MB or GB.
    const Case cases[] = {
        {u"1.0GiB (1,073,741,824)", u"1.0GB"},
        {u"700.0MiB (734,003,200)", u"700.0MB"},
        {u"256KiB", u"256KB"},
        {u"512B", u"512Bytes"},
        {u"100B (100)", u"100Bytes"},
        {u"0B", u"0Bytes"},
        {u"0B/1.0GiB", u"0B/1.0GB"},
        {u"12.3KiB/45.6MiB", u"12.3KB/45.6MB"},
        {u"1.9MiBs", u"1.9MBs"},
        {u"0Bs", u"0Bs"},
        {u"256kib", u"256KB"},
        {u"16 KIB", u"16 KB"},
        {u"1.0gib (1,073,741,824)", u"1.0GB"},
        {u"1.5TiB", u"1.5TiBytes"},
        {u"2kB", u"2kBytes"},
        {u"3.4MB", u"3.4MB"},
        {u"1.0GiB(1,073,741,824)", u"1.0GB(1,073,741,824)"},
        {u"a (b (c", u"a"},
        {u"B", u"Bytes"},
        {u"Bs", u"Bs"},
        // Edge cases.
        {u"", u""},
        {u"b", u"b"},
        {u" (x", u""},
        {u"  12B (remark)", u"12Bytes"},
        {u" 512B", u" 512Bytes"},
        {u"512B ", u"512B "},
        {u"1.0GB", u"1.0GB"},
        {u"GiBiB", u"GBiBytes"},  // the inserted text is not searched again
        {u"MiBKiB", u"MBKB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeSize(c.input), c.expected) << testing::U8(c.input);
        EXPECT_EQ(NormalizeSize(NormalizeSize(c.input)), NormalizeSize(c.input))
            << testing::U8(c.input);
    }
}

// As the tool prints a size: what the window shows for a piece length it cannot print itself.
TEST(ToolSizeText, WritesABytesCountAsTheToolDoes) {
    // A value moves to the next unit from nine tenths of it: 921 is below 921.6 and stays in
    // bytes, 922 becomes 0.9KiB. Digits are cut, not rounded, and the decimal is dropped from 10
    // upwards. GiB is the largest unit, so bigger values get thousands separators.
    const std::pair<int64_t, const char16_t*> cases[] = {
        {0, u"0B"},
        {921, u"921B"},
        {922, u"0.9KiB"},
        {1023, u"0.9KiB"},
        {1024, u"1.0KiB"},
        {16384, u"16KiB"},
        {262144, u"256KiB"},
        {1572864, u"1.5MiB"},
        {int64_t{1} << 31, u"2.0GiB"},
        {(int64_t{1} << 32) + 16384, u"4.0GiB"},
        {int64_t{1} << 42, u"4,096GiB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ToolSizeText(bytes), text) << bytes;
    }
    EXPECT_EQ(NormalizeSize(ToolSizeText(int64_t{1} << 31)), u"2.0GB");
}

}  // namespace
}  // namespace quarvel
