#include "app/Paths.h"

#include <algorithm>

#include "output/Text.h"

namespace quarvel {

std::u16string FileNamePart(std::u16string_view path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of(u"\\:");
#else
    const std::size_t cut = path.find_last_of(u'/');
#endif
    // A path without a delimiter is all name, and one that ends with a delimiter has an empty
    // name.
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    // An empty folder also gets the delimiter, so on Linux joining "" and "a" gives "/a", not a
    // relative path.
    if (path.empty() || path.back() != kPathDelimiter) path += kPathDelimiter;
    return path += name;
}

std::u16string FolderKey(std::u16string_view folder) {
    // The loop stops at one character so that the root "/" keeps its only delimiter instead of
    // becoming empty.
    std::u16string key(folder);
    while (key.size() > 1 && (key.back() == u'/' || key.back() == u'\\')) key.pop_back();
#ifdef _WIN32
    key = LowerAscii(key);
    std::replace(key.begin(), key.end(), u'/', u'\\');
#endif
    return key;
}

std::u16string PathOfFileUrl(std::u16string_view text) {
    std::u16string_view rest = text;
    // The scheme and "localhost" are matched without case. Every text that is not a usable local
    // URL is returned exactly as it came, so plain paths can be passed through here too.
    if (LowerAscii(rest.substr(0, 7)) != u"file://") return std::u16string(text);
    rest.remove_prefix(7);
    if (LowerAscii(rest.substr(0, 9)) == u"localhost") rest.remove_prefix(9);
    if (rest.empty() || rest.front() != u'/') return std::u16string(text);  // another host's
    std::u16string path;
    if (!PercentDecode(rest, path, false)) return std::u16string(text);
#ifdef _WIN32
    // "/C:/folder" names "C:\folder".
    if (path.size() >= 3 && path[2] == u':') path.erase(0, 1);
    std::replace(path.begin(), path.end(), u'/', u'\\');
#endif
    return path;
}

std::u16string SafeFileName(std::u16string_view name) {
    std::u16string out;
    for (char16_t c : name) {
        const bool forbidden =
            c < 0x20 || c == 0x7f ||
            std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
        out += forbidden ? u'_' : c;
    }
    if (out.size() > kSafeNameLength) {
        std::size_t keep = kSafeNameLength;
        // Never half of a character written as two units.
        if (out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) --keep;
        out.resize(keep);
    }
    // Windows drops trailing dots and spaces, and a leading dot hides a file elsewhere.
    while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    while (!out.empty() && (out.front() == u'.' || out.front() == u' ')) out.erase(0, 1);
    // Device names are devices in every folder on Windows, with any extension.
    const std::u16string stem = LowerAscii(out.substr(0, out.find(u'.')));
    static const std::u16string_view kDevices[] = {u"con", u"prn", u"aux", u"nul"};
    bool device =
        std::find(std::begin(kDevices), std::end(kDevices), TrimView(stem)) != std::end(kDevices);
    if (stem.size() == 4 && (StartsWith(stem, u"com") || StartsWith(stem, u"lpt")) &&
        stem[3] >= u'0' && stem[3] <= u'9')
        device = true;
    if (device) out = u'_' + out;
    return out;
}

}  // namespace quarvel
