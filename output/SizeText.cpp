#include "output/SizeText.h"

#include <iterator>
#include <string>

#include "output/Text.h"

namespace quarvel {

namespace {

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// The short unit for a case-insensitive "GiB", "MiB" or "KiB" at i, or nullptr.
const char16_t* ShortUnitAt(std::u16string_view text, std::size_t i) {
    if (i + 3 > text.size() || Upper(text[i + 1]) != u'I' || Upper(text[i + 2]) != u'B')
        return nullptr;
    switch (Upper(text[i])) {
        case u'G':
            return u"GB";
        case u'M':
            return u"MB";
        case u'K':
            return u"KB";
        default:
            return nullptr;
    }
}

}  // namespace

std::size_t WriteNormalizedSize(char16_t* to, std::u16string_view text) {
    // The " (byte count)" tail goes first, with the blanks before it. Cutting before shortening
    // the units gives the same text: no unit holds a blank or a bracket.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u' ' && text[i + 1] == u'(') {
            text = TrimView(text.substr(0, i + 1));
            break;
        }
    }
    char16_t* const start = to;
    // One pass shortens all three units: no unit can overlap another, and what is put in never
    // forms a new one, so this equals replacing GiB, then MiB, then KiB.
    for (std::size_t read = 0; read < text.size();) {
        if (const char16_t* unit = ShortUnitAt(text, read)) {
            *to++ = unit[0];
            *to++ = unit[1];
            read += 3;
        } else {
            *to++ = text[read++];
        }
    }
    // A bare "B" (not GB, MB or KB) is "Bytes".
    const auto size = static_cast<std::size_t>(to - start);
    if (size > 0 && to[-1] == u'B') {
        const char16_t before = size >= 2 ? to[-2] : u'\0';
        if (before != u'G' && before != u'M' && before != u'K') {
            for (char16_t c : std::u16string_view(u"ytes")) *to++ = c;
        }
    }
    return static_cast<std::size_t>(to - start);
}

void AppendNormalizedSize(std::u16string& out, std::u16string_view text) {
    const std::size_t base = out.size();
    out.resize(base + text.size() + kNormalizedSizeGrowth);
    out.resize(base + WriteNormalizedSize(out.data() + base, text));
}

std::u16string ToolSizeText(int64_t bytes) {
    static const char16_t* const kUnits[] = {u"", u"Ki", u"Mi", u"Gi"};
    int64_t whole = bytes;
    int64_t rest = 0;
    std::size_t unit = 0;
    while (whole >= 1024 && unit + 1 < std::size(kUnits)) {
        // Only the last remainder is kept: 1536 gives whole 1 and rest 512, shown as "1.5KiB".
        rest = whole % 1024;
        whole /= 1024;
        ++unit;
    }
    // 922 is the first value whose tenths digit is 9 (922 * 10 / 1024), so 922 to 1023 become
    // "0.9" of the next unit. GiB has no next unit here and keeps growing, as in "1,234GiB".
    if (unit + 1 < std::size(kUnits) && whole >= 922) {
        ++unit;
        rest = whole;
        whole = 0;
    }
    // The whole part with thousands separators.
    std::u16string digits;
    const std::string plain = std::to_string(whole);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0) digits += u',';
        digits += static_cast<char16_t>(plain[i]);
    }
    if (whole < 10 && unit > 0) {
        digits += u'.';
        digits += static_cast<char16_t>(u'0' + rest * 10 / 1024);
    }
    return digits + kUnits[unit] + u"B";
}

std::u16string NormalizeSize(std::u16string_view text) {
    std::u16string result;
    AppendNormalizedSize(result, text);
    return result;
}

}  // namespace quarvel
