#include "app/FilePlan.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "output/Paths.h"
#include "output/Text.h"
#include "port/System.h"
#include "tool/ToolTexts.h"

namespace quarvel {

namespace {

// Set as the system layer starts and read on the window's thread; atomic all the same, since

// Paths as the output folder's file system tells paths apart: themselves where it tells case
// apart, their keys where it folds.
class PathKeys {
  public:
    explicit PathKeys(const NameFold* fold) : fold_(fold) {}
    // The path's key; made in storage where it is not the path itself.
    const std::u16string& Of(const std::u16string& path, std::u16string& storage) const {
        if (!fold_) return path;
        storage.clear();
        fold_->AppendKey(path, storage);
        return storage;
    }
    void Append(std::u16string_view name, std::u16string& key) const {
        if (fold_)
            fold_->AppendKey(name, key);
        else
            key += name;
    }

  private:
    const NameFold* fold_;
};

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
                        const PathKeys& keys, std::unordered_map<std::u16string, int>& tried,
                        IsFree isFree) {
    std::u16string asked = parent.empty() ? name : parent + u'/' + name;
    std::u16string storage;
    const std::u16string& key = keys.Of(asked, storage);
    if (isFree(key)) return asked;
    int& n = tried[key];
    for (n = std::max(n, 1) + 1;; ++n) {
        const std::u16string candidate =
            FittedName(name, u" (" + DecimalText(static_cast<uint64_t>(n)) + u")");
        std::u16string path = parent.empty() ? candidate : parent + u'/' + candidate;
        if (isFree(keys.Of(path, storage))) return path;
    }
}

}  // namespace

std::u16string MendedName(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7f) {
            out += u'_';
        } else if (!BidiControl(c)) {
            out += c;
        }
    }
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

FilePlan PlanFiles(const Metainfo& info, const NameFold* fold, std::u16string_view torrentFile) {
    const PathKeys keys(fold);
    std::u16string storage;
    FilePlan plan;
    plan.files.reserve(info.files.size());
    plan.toolPaths.reserve(info.files.size());
    // The tool takes each name as UTF-8 where it can, and percent-encodes it where not.
    const std::u16string name = info.nameless ? std::u16string(torrentFile) + u".file"
                                              : Utf8ToUtf16(ToolShownText(info.name));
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
        // A '/' inside a name divides it as it does the tool's joined path. Control characters
        // are mended rather than escaped as the tool would write them.
        const std::vector<std::u16string> parts = SplitPath(ToolEscapedPath(toolPath, false));
        toolPath = ToolEscapedPath(toolPath);
        std::u16string asked, written;
        for (std::size_t j = 0; j < parts.size(); ++j) {
            const std::u16string mended = MendedName(parts[j]);
            if (j + 1 < parts.size()) {
                asked += u'/';
                keys.Append(mended, asked);
                if (auto found = folders.find(asked); found != folders.end()) {
                    written = found->second;
                    continue;
                }
                written = FreePath(written, mended, keys, tried,
                                   [&](const std::u16string& key) { return !fileKeys.count(key); });
                folders.emplace(asked, written);
                folderKeys.insert(keys.Of(written, storage));
            } else {
                written = FreePath(written, mended, keys, tried, [&](const std::u16string& key) {
                    return !fileKeys.count(key) && !folderKeys.count(key);
                });
                fileKeys.insert(keys.Of(written, storage));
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
            plan.top = first;
        } else {
            plan.top.assign(first.begin(), first.begin() + std::min(nameParts, first.size()));
        }
        // Named after the content as written (a device name or an over-long one renamed), so that
        // it can be made wherever the content could: a name of 250 bytes and more gives room
        // for ".aria2". (The tool writes it through a temporary file of 21 bytes.)
        plan.controlTop = plan.top;
        if (!plan.controlTop.empty()) {
            std::u16string& last = plan.controlTop.back();
            last = std::u16string(NameCut(last, kMaxNameLength - kControlFileEnding.size()));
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
    auto tooLong = [&](const std::u16string& what, std::size_t length) {
        return what + u" would have a path of " + DecimalText(length) + u' ' + kUnit +
               u" in this output folder, more than " + kSystem + u" allows (" +
               DecimalText(longestPath) +
               u"). Choose an output folder with a shorter path, nearer the drive's root, and "
               u"press Download again." +
               kLongPaths;
    };
    for (const PlannedFile& file : plan.files) {
        const std::size_t length = NameLength(PathBelow(outputFolder, file.path));
        if (length > longestPath)
            return tooLong(u"The file \"" + SlashJoined(file.path) + u"\"", length);
    }
    // The tool's control file beside them, and the temporary file it is written through.
    if (!plan.controlTop.empty()) {
        std::vector<std::u16string> control = plan.controlTop;
        control.back() += kControlFileEnding;
        std::vector<std::u16string> temporary = plan.controlTop;
        temporary.back() = u".00000000.aria2__temp";
        const std::size_t length = std::max(NameLength(PathBelow(outputFolder, control)),
                                            NameLength(PathBelow(outputFolder, temporary)));
        if (length > longestPath)
            return tooLong(
                u"The download tool's record of this download (\"" + SlashJoined(control) + u"\")",
                length);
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
