/*
 * Converts sizes between the tool's form and the window's. AppendNormalizedSize does the rewriting
 * at the end of the caller's string, and NormalizeSize runs it on an empty one. ToolSizeText turns
 * a byte count into the tool's form, which NormalizeSize can then shorten.
 */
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

void AppendNormalizedSize(std::u16string& out, std::u16string_view text) {
    const std::size_t base = out.size();
    // One pass shortens all three units: no unit can overlap another, and what is put in never
    // forms a new one, so this equals replacing GiB, then MiB, then KiB.
    out.append(text);
    // write never passes read, since a unit shrinks from three characters to two, so the text
    // still to be read is intact: "1.5GiB/2.0GiB" becomes "1.5GB/2.0GB".
    std::size_t write = base;
    for (std::size_t read = base; read < out.size();) {
        if (const char16_t* unit = ShortUnitAt(out, read)) {
            out[write++] = unit[0];
            out[write++] = unit[1];
            read += 3;
        } else {
            out[write++] = out[read++];
        }
    }
    out.resize(write);

    std::size_t bracket = out.find(u" (", base);
    if (bracket != std::u16string::npos) {
        std::u16string_view kept =
            TrimView(std::u16string_view(out).substr(base, bracket + 1 - base));
        // kept points into out, so its place and size are taken before anything is erased. The end
        // goes first, because erasing at base shifts what follows.
        std::size_t keptAt = static_cast<std::size_t>(kept.data() - out.data());
        std::size_t keptSize = kept.size();
        out.erase(keptAt + keptSize);
        out.erase(base, keptAt - base);
    }

    // "512B" becomes "512Bytes"; a speed such as "1.5MBs" ends in "s" and is left alone.
    if (out.size() > base && out.back() == u'B') {
        std::u16string_view result = std::u16string_view(out).substr(base);
        std::u16string_view tail = result.substr(result.size() >= 2 ? result.size() - 2 : 0);
        if (tail != u"GB" && tail != u"MB" && tail != u"KB") out += u"ytes";
    }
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
