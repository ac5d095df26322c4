#include "output/SizeText.h"

#include "output/Text.h"

namespace quarvel {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Replaces every case-insensitive occurrence of a three-letter unit, left to right.
std::u16string ShortenUnit(const std::u16string& text, std::u16string_view unit,
                           std::u16string_view replacement) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + unit.size() <= text.size() && Upper(text[i]) == unit[0] &&
            Upper(text[i + 1]) == unit[1] && Upper(text[i + 2]) == unit[2]) {
            out.append(replacement);
            i += unit.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

std::u16string NormalizeSize(std::u16string_view text) {
    std::u16string result(text);
    result = ShortenUnit(result, u"GIB", u"GB");
    result = ShortenUnit(result, u"MIB", u"MB");
    result = ShortenUnit(result, u"KIB", u"KB");

    std::size_t bracket = result.find(u" (");
    if (bracket != std::u16string::npos) {
        result = Trim(std::u16string_view(result).substr(0, bracket + 1));
    }

    if (!result.empty() && result.back() == u'B') {
        std::u16string_view tail = std::u16string_view(result).substr(result.size() >= 2 ? result.size() - 2 : 0);
        if (tail != u"GB" && tail != u"MB" && tail != u"KB") result += u"ytes";
    }
    return result;
}

}  // namespace quarvel
