/*
 * Gives a torrent's text and its creation time in the form the download tool prints them. A text
 * goes through a hand-written UTF-8 scan that steps over one whole sequence at a time, and a
 * single refused byte sends the entire text, not just that byte, to percent-encoding. A time is
 * split by the calendar types of std::chrono and joined with fixed English names, so the locale
 * has no say in it.
 */
#include "tool/ToolTexts.h"

#include <chrono>

#include "output/Text.h"

namespace quarvel {

namespace {

// The defaults are the range of an ordinary continuation byte; callers narrow it for a second byte
// whose lead byte allows less.
bool Continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return c >= low && c <= high;
}

// The tool's UTF-8 test (RFC 3629's grammar), which also refuses most control characters.
bool ToolTakesForUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    // Past the end this gives 0, which no continuation range admits, so a sequence cut short gets
    // length 0 with no bounds check of its own.
    auto at = [&](std::size_t k) -> unsigned char { return i + k < n ? p[i + k] : 0; };
    while (i < n) {
        const unsigned char c = p[i];
        std::size_t length = 0;
        if ((c >= 0x20 && c <= 0x7e) || c == 0x08 || c == 0x09 || c == 0x0a || c == 0x0c ||
            c == 0x0d) {
            length = 1;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = Continuation(at(1)) ? 2 : 0;
        } else if (c >= 0xe0 && c <= 0xef) {
            // After E0 a second byte below A0 would spell a character that fits in two bytes;
            // after ED one above 9F would spell a surrogate.
            const unsigned char low = c == 0xe0 ? 0xa0 : 0x80;
            const unsigned char high = c == 0xed ? 0x9f : 0xbf;
            length = Continuation(at(1), low, high) && Continuation(at(2)) ? 3 : 0;
        } else if (c >= 0xf0 && c <= 0xf4) {
            // After F0 a second byte below 90 would be an overlong form; after F4 one above 8F
            // would pass U+10FFFF.
            const unsigned char low = c == 0xf0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xf4 ? 0x8f : 0xbf;
            length = Continuation(at(1), low, high) && Continuation(at(2)) && Continuation(at(3))
                         ? 4
                         : 0;
        }
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string ToolShownText(std::string_view raw) {
    // For example, the two bytes 'a' and E9 fail the test, as E9 lacks its continuation bytes, and
    // come out as "a%E9".
    if (ToolTakesForUtf8(raw)) return std::string(raw);
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : raw) {
        // Plain char may be signed; without the cast a byte from 80 up could give a negative index
        // into kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

std::optional<std::u16string> ToolDateText(int64_t secondsSince1970) {
    using namespace std::chrono;
    // The first second of the year 10000, so the year below always has four digits.
    constexpr int64_t kYear10000 = 253402300800;
    if (secondsSince1970 <= 0 || secondsSince1970 >= kYear10000) return std::nullopt;
    const sys_seconds time{seconds{secondsSince1970}};
    // For 1700000000 this is day 19675, which leaves 80000 seconds, or 22:13:20.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const std::string text = std::string(kDays[weekday{day}.c_encoding()]) + ", " +
                             two(static_cast<unsigned>(date.day())) + " " +
                             kMonths[static_cast<unsigned>(date.month()) - 1] + " " +
                             std::to_string(static_cast<int>(date.year())) + " " +
                             two(clock.hours().count()) + ":" + two(clock.minutes().count()) + ":" +
                             two(clock.seconds().count()) + " GMT";
    return Utf8ToUtf16(text);
}

}  // namespace quarvel
