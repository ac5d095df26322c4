#include "output/Paths.h"

#include <algorithm>
#include <utility>

#include "output/Text.h"

namespace quarvel {

std::u16string FileNamePart(std::u16string_view path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of(u"\\:");
#else
    const std::size_t cut = path.find_last_of(u'/');
#endif
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path.empty() || path.back() != kPathDelimiter) path += kPathDelimiter;
    return path += name;
}

std::u16string FolderKey(std::u16string_view folder) {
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

namespace {

bool HighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// The length of the character starting at text[i] in this system's measure, and in units.
std::pair<std::size_t, std::size_t> CharacterAt(std::u16string_view text, std::size_t i) {
    const bool pair = HighSurrogate(text[i]) && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const std::size_t units = pair ? 2 : 1;
#ifdef _WIN32
    return {units, units};
#else
    const char16_t c = text[i];
    return {pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3, units};
#endif
}

}  // namespace

std::u16string ToolEscapedPath(std::u16string_view path, bool controls) {
#ifdef _WIN32
    constexpr std::u16string_view kEscaped = u"\\\"*:<>?|";
#else
    constexpr std::u16string_view kEscaped = u"";
#endif
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path) {
        if ((controls && (c < 0x20 || c == 0x7f)) || kEscaped.find(c) != std::u16string_view::npos) {
            out += u'%';
            out += kHex[(c >> 4) & 0xf];
            out += kHex[c & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

bool WindowsDeviceName(std::u16string_view name) {
    std::u16string stem = LowerAscii(name.substr(0, name.find(u'.')));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    static const std::u16string_view kDevices[] = {u"con", u"prn",    u"aux",
                                                   u"nul", u"conin$", u"conout$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices))
        return true;
    if (stem.size() != 4 || !(StartsWith(stem, u"com") || StartsWith(stem, u"lpt"))) return false;
    const char16_t digit = stem[3];
    return (digit >= u'0' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::size_t NameLength(std::u16string_view name) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto [measure, units] = CharacterAt(name, i);
        length += measure;
        i += units;
    }
    return length;
}

std::u16string_view NameCut(std::u16string_view name, std::size_t limit) {
    std::size_t length = 0, i = 0;
    while (i < name.size()) {
        const auto [measure, units] = CharacterAt(name, i);
        if (length + measure > limit) break;
        length += measure;
        i += units;
    }
    return name.substr(0, i);
}

std::u16string ProposedFolder(std::u16string_view torrentPath) {
    constexpr std::u16string_view kEnding = u".download";
    const std::u16string name = FileNamePart(torrentPath);
    std::u16string folder(torrentPath.substr(0, torrentPath.size() - name.size()));
    folder += NameCut(name, kMaxNameLength - kEnding.size());
    folder += kEnding;
    folder += kPathDelimiter;
    return folder;
}

std::u16string SafeFileName(std::u16string_view name) {
    std::u16string out;
    for (char16_t c : name) {
        if (BidiControl(c)) continue;
        const bool forbidden =
            c < 0x20 || c == 0x7f ||
            std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
        out += forbidden ? u'_' : c;
    }
    out.resize(NameCut(out, kSafeNameLength).size());
    // Windows drops trailing dots and spaces, and a leading dot hides a file elsewhere.
    while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    while (!out.empty() && (out.front() == u'.' || out.front() == u' ')) out.erase(0, 1);
    if (WindowsDeviceName(out)) out = u'_' + out;
    return out;
}

}  // namespace quarvel
