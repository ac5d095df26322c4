#include "app/FilePlan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "output/Paths.h"
#include "output/Text.h"
#include "tool/ToolTexts.h"

namespace quarvel {

namespace {

#ifdef _WIN32
// Windows compares names without case: the letters of the scripts torrents mostly use are
// folded to one case. A fold missed here only means two names that differ in case elsewhere in
// Unicode are not told apart; a fold too many only adds a " (2)".
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}
#endif

// A path as the file system tells paths apart: folded on Windows, itself elsewhere.
#ifdef _WIN32
std::u16string Key(std::u16string_view path) {
    std::u16string key(path);
    for (char16_t& c : key) c = FoldCase(c);
    return key;
}
#else
const std::u16string& Key(const std::u16string& path) {
    return path;
}
#endif

std::vector<std::u16string> SplitPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        // "a//b" is "a/b" to the file system.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A name with a suffix before its extension ("a (2).txt"), cut to fit the name limit.
std::u16string FittedName(std::u16string_view name, std::u16string_view suffix) {
    std::size_t dot = name.rfind(u'.');
    // A leading dot hides a name; an extension that long is no extension.
    if (dot == 0 || dot == std::u16string_view::npos || name.size() - dot > 16) dot = name.size();
    const std::u16string_view extension = name.substr(dot);
    const std::size_t kept = NameLength(suffix) + NameLength(extension);
    if (NameLength(name) + NameLength(suffix) <= kMaxNameLength) {
        return std::u16string(name.substr(0, dot)) + std::u16string(suffix) +
               std::u16string(extension);
    }
    return std::u16string(NameCut(name.substr(0, dot), kMaxNameLength - kept)) +
           std::u16string(suffix) + std::u16string(extension);
}

// The first of name, "name (2)", "name (3)", … below parent that isFree takes. tried: the
// last number tried for each path, so that a torrent of many files of one name costs no more
// than one of many names.
template <typename IsFree>
std::u16string FreePath(const std::u16string& parent, const std::u16string& name,
                        std::unordered_map<std::u16string, int>& tried, IsFree isFree) {
    std::u16string asked = parent.empty() ? name : parent + u'/' + name;
    const std::u16string& key = Key(asked);
    if (isFree(key)) return asked;
    int& n = tried[key];
    for (n = std::max(n, 1) + 1;; ++n) {
        const std::u16string candidate =
            FittedName(name, u" (" + DecimalText(static_cast<uint64_t>(n)) + u")");
        std::u16string path = parent.empty() ? candidate : parent + u'/' + candidate;
        if (isFree(Key(path))) return path;
    }
}

}  // namespace

std::u16string MendedName(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name)
        if (!BidiControl(c)) out += c;
    if (NameLength(out) > kMaxNameLength) out = FittedName(out, u"");
#ifdef _WIN32
    // After the cut too, which can end a name in either.
    while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    if (WindowsDeviceName(out)) out.insert(0, u"_");
#endif
    // Dropped controls must not leave a name that climbs out of its folder.
    if (out.empty() || out == u"." || out == u"..") out.insert(0, u"_");
    return out;
}

std::u16string PathBelow(std::u16string_view folder,
                         const std::vector<std::u16string>& components) {
    std::u16string path(folder);
    for (const std::u16string& c : components) path = JoinPath(path, c);
    return path;
}

std::u16string SlashJoined(const std::vector<std::u16string>& components) {
    std::u16string joined;
    for (const std::u16string& c : components) {
        if (!joined.empty()) joined += u'/';
        joined += c;
    }
    return joined;
}

FilePlan PlanFiles(const Metainfo& info) {
    FilePlan plan;
    plan.files.reserve(info.files.size());
    plan.toolPaths.reserve(info.files.size());
    // The tool takes each name as UTF-8 where it can, and percent-encodes it where not.
    const std::u16string name = Utf8ToUtf16(ToolShownText(info.name));
    const std::size_t nameParts = SplitPath(ToolEscapedPath(name)).size();
    std::unordered_set<std::u16string> fileKeys, folderKeys;
    fileKeys.reserve(info.files.size());
    // Each folder as the torrent asks for it (mended, as the file system tells them apart) →
    // where its files go: a folder that meets a file of the same path is renamed once, for all
    // of its files.
    std::unordered_map<std::u16string, std::u16string> folders;
    std::unordered_map<std::u16string, int> tried;
    for (std::size_t i = 0; i < info.files.size(); ++i) {
        const MetainfoFile& file = info.files[i];
        std::u16string toolPath = name;
        if (!info.singleFile) {
            for (const std::string& c : file.path) toolPath += u'/' + Utf8ToUtf16(ToolShownText(c));
        }
        toolPath = ToolEscapedPath(toolPath);
        // A '/' inside a name divides it as it does the tool's joined path.
        const std::vector<std::u16string> parts = SplitPath(toolPath);
        std::u16string asked, written;
        for (std::size_t j = 0; j < parts.size(); ++j) {
            const std::u16string mended = MendedName(parts[j]);
            if (j + 1 < parts.size()) {
                asked += u'/' + Key(mended);
                if (auto found = folders.find(asked); found != folders.end()) {
                    written = found->second;
                    continue;
                }
                written = FreePath(written, mended, tried,
                                   [&](const std::u16string& key) { return !fileKeys.count(key); });
                folders.emplace(asked, written);
                folderKeys.insert(Key(written));
            } else {
                written = FreePath(written, mended, tried, [&](const std::u16string& key) {
                    return !fileKeys.count(key) && !folderKeys.count(key);
                });
                fileKeys.insert(Key(written));
            }
        }
        PlannedFile planned;
        planned.path = SplitPath(written);
        planned.length = file.length;
        planned.index = i + 1;
        planned.padding = file.Padding();
        planned.renamed = written != toolPath;
        plan.files.push_back(std::move(planned));
        plan.toolPaths.push_back(std::move(toolPath));
    }
    if (!plan.files.empty()) {
        const std::vector<std::u16string>& first = plan.files.front().path;
        if (info.singleFile) {
            plan.top = plan.controlTop = first;
        } else {
            plan.top.assign(first.begin(), first.begin() + std::min(nameParts, first.size()));
            plan.controlTop = SplitPath(ToolEscapedPath(name));
        }
    }
    return plan;
}

std::vector<std::u16string> IndexOutArguments(const FilePlan& plan) {
    std::vector<std::u16string> arguments;
    for (const PlannedFile& file : plan.files) {
        if (file.renamed)
            arguments.push_back(u"--index-out=" + DecimalText(file.index) + u'=' +
                                SlashJoined(file.path));
    }
    return arguments;
}

std::u16string PlanRefusal(const FilePlan& plan, std::u16string_view outputFolder,
                           std::size_t longestPath) {
#ifdef _WIN32
    constexpr char16_t kSystem[] = u"Windows";
    // Where long paths are not enabled, that is what lifts the limit.
    const std::u16string kLongPaths =
        longestPath < 260 ? u" An administrator can also enable long paths in Windows." : u"";
    constexpr char16_t kUnit[] = u"characters";
    // What CreateProcess takes, less room for the tool's own arguments and paths.
    constexpr std::size_t kCommandLineRoom = 32767 - 4096;
#else
    constexpr char16_t kSystem[] = u"the system";
    const std::u16string kLongPaths;
    constexpr char16_t kUnit[] = u"bytes";
    // Well inside the kernel's limit for arguments, with the environment beside them.
    constexpr std::size_t kCommandLineRoom = 1u << 20;
#endif
    for (const PlannedFile& file : plan.files) {
        const std::size_t length = NameLength(PathBelow(outputFolder, file.path));
        if (length <= longestPath) continue;
        return u"The file \"" + SlashJoined(file.path) + u"\" would have a path of " +
               DecimalText(length) + u' ' + kUnit + u" in this output folder, more than " +
               kSystem + u" allows (" + DecimalText(longestPath) +
               u"). Choose an output folder with a shorter path, nearer the drive's root, and "
               u"press Download again." +
               kLongPaths;
    }
    std::size_t room = 0, renamed = 0;
    for (const std::u16string& argument : IndexOutArguments(plan)) {
        room += NameLength(argument) + 3;  // quotes and a space
        ++renamed;
    }
    if (room <= kCommandLineRoom) return {};
    return u"This torrent has " + DecimalText(renamed) +
           u" files whose names must change to be written on this system, more than the "
           u"download tool can be told at once, so Quarvel cannot download it.";
}

}  // namespace quarvel
