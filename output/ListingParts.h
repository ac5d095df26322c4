#pragma once

// The parts of the listing reader, shared by its files: the line scan, the file table, the
// fields' values; the line rules (ListingLines.cpp) and the tool's information block
// (ListingBlock.cpp). Only ListingReader.cpp and they include this.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output/ListingReader.h"

namespace quarvel::listing {

enum class ListingSection { lsNone, lsAnnounce, lsFiles };

// The first position from i on whose unit is below U+000E (so could be a CR, an LF or a NUL),
// or n. Sixteen units at a time with vector instructions, as nearly every unit of a listing is
// ordinary text: with SSE2 (every x86-64) the sixteen tests are packed into one mask, whose
// lowest bit set is the position; elsewhere with GCC's and Clang's vector types.
inline std::size_t NextLowUnit(const char16_t* data, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi16(14);
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    while (i + 16 <= n) {
        // Compared as unsigned: the bias makes the signed comparison SSE2 has an unsigned one.
        const __m128i a =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), bias);
        const __m128i b =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 8)), bias);
        const __m128i biasedLimit = _mm_xor_si128(limit, bias);
        const int low = _mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmplt_epi16(a, biasedLimit), _mm_cmplt_epi16(b, biasedLimit)));
        if (low != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(low)));
        i += 16;
    }
#else
    using Units = uint16_t __attribute__((vector_size(16)));
    while (i + 16 <= n) {
        Units a, b;
        std::memcpy(&a, data + i, sizeof a);
        std::memcpy(&b, data + i + 8, sizeof b);
        const Units either = (a < 14) | (b < 14);
        uint64_t any[2];
        std::memcpy(any, &either, sizeof any);
        if ((any[0] | any[1]) == 0) {
            i += 16;
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            const Units low[2] = {a < 14, b < 14};
            uint64_t words[4];
            std::memcpy(words, low, sizeof words);
            // Each low unit is all ones in its place: the first one set is the first low unit.
            for (std::size_t w = 0; w < 4; ++w) {
                if (words[w] != 0)
                    return i + 4 * w + static_cast<std::size_t>(std::countr_zero(words[w])) / 16;
            }
        }
        break;
    }
#endif
    while (i < n && data[i] >= 14) ++i;
    return i;
}

// Calls onLine for each line up to the first NUL; CR LF, lone CR and lone LF each end a line,
// and text after the last break forms a line only when it is not empty. onLine returns false to
// stop.
template <typename OnLine>
void ForEachLine(std::u16string_view text, OnLine&& onLine) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const char16_t* data = text.data();
    while (i < n) {
        i = NextLowUnit(data, i, n);
        if (i == n) break;
        const char16_t c = data[i];
        if (c != u'\r' && c != u'\n' && c != u'\0') {
            ++i;
            continue;
        }
        if (c == u'\0') break;
        if (!onLine(text.substr(start, i - start))) return;
        i += (c == u'\r' && i + 1 < n && data[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < i) onLine(text.substr(start, i - start));
}

inline constexpr std::u16string_view kFilesHeader = u"idx|path/length";

// The file table's rows as they come, into result.fileLines: a file's row begins its line, the
// size row after it ends it.
class FileRows {
  public:
    explicit FileRows(ListingResult& result) : result_(result) {}
    // One line of the table: ">>>" ends it, separators are passed over, the rest are rows.
    void Read(std::u16string_view line, ListingSection& section);

  private:
    void Row(std::u16string_view text);

    ListingResult& result_;
};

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
