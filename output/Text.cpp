#include "output/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarvel {

std::u16string Trim(std::u16string_view text) {
    return std::u16string(TrimView(text));
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::u16string HexText(uint64_t value) {
    std::u16string text(16, u'0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) text[i] = u"0123456789abcdef"[value & 15];
    return text;
}

std::u16string DecimalText(uint64_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

int32_t IntFromText(std::u16string_view text, int32_t defaultValue) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size()) return defaultValue;

    if (hex) {
        // Up to 8 significant digits, taken as a 32-bit pattern.
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return defaultValue;
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFull) return defaultValue;
        }
        auto pattern = static_cast<uint32_t>(value);
        if (negative) pattern = 0u - pattern;
        return static_cast<int32_t>(pattern);
    }

    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < u'0' || c > u'9') return defaultValue;
        value = value * 10 + (c - u'0');
        if (value > limit) return defaultValue;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::size_t PosFrom(std::u16string_view sub, std::u16string_view s, std::size_t start) {
    if (start < 1) start = 1;
    if (start > s.size()) return 0;
    std::size_t found = s.find(sub, start - 1);
    return found == std::u16string_view::npos ? 0 : found + 1;
}

std::u16string_view Copy(std::u16string_view text, std::ptrdiff_t i, std::ptrdiff_t n) {
    if (n <= 0 || i < 1 || static_cast<std::size_t>(i) > text.size()) return {};
    return text.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n));
}

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    AppendUtf16(utf8, out);
    return out;
}

void AppendUtf16(std::string_view utf8, std::u16string& out) {
    // No byte gives more than one unit (a 4-byte sequence gives two).
    out.reserve(out.size() + utf8.size());
    // Decoded into a small buffer and appended from there: a string made the size of a listing
    // first would be zeroed first, a pass over megabytes for nothing.
    constexpr std::size_t kBuffer = 1024;
    char16_t buffer[kBuffer + 2];
    char16_t* to = buffer;
    const auto* from = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        if (to - buffer > static_cast<std::ptrdiff_t>(kBuffer - 16)) {
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            to = buffer;
        }
        // The tool's text is almost all ASCII: sixteen bytes at a time while it is (widened with
        // vector instructions), as many as the buffer holds.
        for (std::size_t blocks =
                 std::min((n - i) / 16, (kBuffer - static_cast<std::size_t>(to - buffer)) / 16);
             blocks > 0; --blocks) {
#if defined(__SSE2__)
            // The sixteen high bits in one mask; each byte widened with a zero byte after it.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            if (_mm_movemask_epi8(bytes) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
#else
            unsigned char bytes[16];
            std::memcpy(bytes, from + i, sizeof bytes);
            uint64_t a, b;
            std::memcpy(&a, bytes, 8);
            std::memcpy(&b, bytes + 8, 8);
            if (((a | b) & 0x8080808080808080ull) != 0) break;
            // From a copy of its own, so that the compiler need not fear the two overlap.
            for (int k = 0; k < 16; ++k) to[k] = bytes[k];
#endif
            to += 16;
            i += 16;
        }
        if (i >= n || to - buffer > static_cast<std::ptrdiff_t>(kBuffer - 16)) continue;
        auto b0 = from[i];
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else {
            std::size_t need = Utf8SequenceLength(b0);
            if (need >= 2 && i + need <= n) {
                char32_t v = b0 & (0xFF >> (need + 1));
                bool ok = true;
                for (std::size_t k = 1; k < need; ++k) {
                    auto b = from[i + k];
                    if ((b & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (b & 0x3F);
                }
                static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= kMin[need] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(cp);
        }
        i += len;
    }
    out.append(buffer, static_cast<std::size_t>(to - buffer));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string LowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

bool PercentDecode(std::u16string_view text, std::u16string& out, bool query) {
    const std::string in = Utf16ToUtf8(text);
    std::string bytes;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            if (i + 2 >= in.size() || HexDigit(in[i + 1]) < 0 || HexDigit(in[i + 2]) < 0)
                return false;
            bytes += static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
            i += 2;
        } else {
            bytes += in[i] == '+' && query ? ' ' : in[i];
        }
    }
    out = Utf8ToUtf16(bytes);
    return true;
}

bool BidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::size_t FirstBidiControl(std::u16string_view text) {
    // Nearly every unit is below the first control (U+061C): many units at a time are checked
    // for one that is not (vector instructions), and only such a block is looked at unit by
    // unit, so that a text of CJK names is scanned as fast as one of ASCII.
    const std::size_t n = text.size();
    auto control = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (text[i] >= 0x061C && BidiControl(text[i])) return i;
        return std::u16string_view::npos;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time, compared as unsigned: the bias makes SSE2's signed comparison one.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i below = _mm_xor_si128(_mm_set1_epi16(0x061B), bias);
    constexpr std::size_t kBlock = 16;
    for (; i + kBlock <= n; i += kBlock) {
        const __m128i a =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), bias);
        const __m128i b = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 8)), bias);
        const bool high = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, below),
                                                            _mm_cmpgt_epi16(b, below))) != 0;
#else
    using Units = uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t kBlock = 8;
    for (; i + kBlock <= n; i += kBlock) {
        Units units;
        std::memcpy(&units, text.data() + i, sizeof units);
        const Units above = units >= 0x061C;
        uint64_t any[2];
        std::memcpy(any, &above, sizeof any);
        const bool high = (any[0] | any[1]) != 0;
#endif
        if (high) {
            const std::size_t found = control(i, i + kBlock);
            if (found != std::u16string_view::npos) return found;
        }
    }
    return control(i, n);
}

std::u16string Undisguised(std::u16string_view text) {
    const std::size_t i = FirstBidiControl(text);
    if (i == std::u16string_view::npos) return std::u16string(text);
    std::u16string shown;
    shown.reserve(text.size());
    shown.append(text.substr(0, i));
    std::copy_if(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                 std::back_inserter(shown), [](char16_t c) { return !BidiControl(c); });
    return shown;
}

}  // namespace quarvel
