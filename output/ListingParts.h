#pragma once

// The parts of the listing reader, shared by its files: the line scan, the file table, the
// fields' values; the line rules (ListingLines.cpp) and the tool's information block
// (ListingBlock.cpp). Only ListingReader.cpp and they include this.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "output/ListingReader.h"

namespace quarvel::listing {

enum class ListingSection { lsNone, lsAnnounce, lsFiles };

// Calls onLine for each line up to the first NUL; CR LF, lone CR and lone LF each end a line,
// and text after the last break forms a line only when it is not empty.
// True when one of the four UTF-16 units packed in word is below U+000E, i.e. could be a CR,
// an LF or a NUL: lets the line scan skip ordinary text four characters at a time.
inline bool MayHoldBreak(uint64_t word) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kHigh = 0x8000800080008000ull;
    return ((word - kOnes * 0x000E) & ~word & kHigh) != 0;
}

template <typename OnLine>
void ForEachLine(std::u16string_view text, OnLine&& onLine) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (i + 4 <= n) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!MayHoldBreak(word)) {
                i += 4;
                continue;
            }
        }
        char16_t c = text[i];
        if (c > u'\r' || (c != u'\r' && c != u'\n' && c != u'\0')) {
            ++i;
            continue;
        }
        if (c == u'\0') break;
        if (!onLine(text.substr(start, i - start))) return;
        i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < i) onLine(text.substr(start, i - start));
}

inline constexpr std::u16string_view kFilesHeader = u"idx|path/length";

// One line of the file table: ">>>" ends it, separators are passed over, the rest are rows.
void ReadFileSectionLine(std::u16string_view line, ListingSection& section, ListingResult& result);

// A field's value from the rest of its line. The name keeps its trailing blanks, which are
// part of it; Total Length and Piece Length are sizes.
std::u16string FieldValue(std::size_t field, std::u16string_view rest);

using Lines = std::vector<std::u16string_view>;
using KeyTexts = std::array<std::u16string, kDetailFieldCount>;

// A listing without the tool's information header, each line read on its own.
ListingResult ReadByLineRules(std::u16string_view text, const KeyTexts& keys);
// The tool's information block, from its first line after the block's title.
ListingResult ReadInformation(const Lines& lines, std::size_t begin, const KeyTexts& keys);

}  // namespace quarvel::listing
