#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text helpers shared by the readers and the window logic. Positions are 1-based like the
// rest of the program's text rules: 0 means "not found".
namespace quarvel {

// Removes every character at or below U+0020 from both ends.
inline std::u16string_view TrimView(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] <= u' ') ++begin;
    while (end > begin && text[end - 1] <= u' ') --end;
    return text.substr(begin, end - begin);
}
std::u16string Trim(std::u16string_view text);
// The same at the start only.
inline std::u16string_view TrimStartView(std::u16string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && text[begin] <= u' ') ++begin;
    return text.substr(begin);
}

// Inline, and unit by unit to the first difference: the readers ask it of every line.
inline bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}
// A..Z made a..z; every other character as it is.
std::u16string LowerAscii(std::u16string_view text);
// Percent-decoded, the bytes read as UTF-8 ("+" is a space in a query, not in a path); false
// for a malformed escape.
bool PercentDecode(std::u16string_view text, std::u16string& out, bool query = true);

// Whole-text 32-bit integer: optional U+0020 blanks, a sign, then decimal digits or a
// "$"/"x"/"X"/"0x"/"0X" prefix and hex digits. Anything else yields Default.
int32_t IntFromText(std::u16string_view text, int32_t defaultValue);

// The value of a hexadecimal digit in either letter case, or -1.
int HexDigit(char16_t c);
// The value as 16 lower-case hexadecimal digits.
std::u16string HexText(uint64_t value);
// A number in decimal digits, as the program writes numbers into arguments and sentences.
std::u16string DecimalText(uint64_t value);

// Position of Sub in S at or after Start (1-based), or 0.
std::size_t PosFrom(std::u16string_view sub, std::u16string_view s, std::size_t start);

// The n characters from 1-based position i, cut short at the end; empty for n <= 0.
std::u16string_view Copy(std::u16string_view text, std::ptrdiff_t i, std::ptrdiff_t n);

// The length of the UTF-8 sequence that a lead byte starts: 1 to 4, or 0 for a byte that
// starts none.
std::size_t Utf8SequenceLength(unsigned char lead);

// Characters that change the direction text is shown in: they make a name read as another
// ("abc\u202Egpj.exe" as "abcexe.jpg").
bool BidiControl(char16_t c);
// Where the first of them is in text, or npos.
std::size_t FirstBidiControl(std::u16string_view text);
// The text without them, as the window shows a torrent's text: it keeps the order it has, as
// the names written on disk do.
std::u16string Undisguised(std::u16string_view text);

std::u16string Utf8ToUtf16(std::string_view utf8);
// The same, after what out holds.
void AppendUtf16(std::string_view utf8, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace quarvel
