#include "app/FilePlan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "output/Paths.h"
#include "output/Text.h"
#include "output/Units.h"
#include "port/System.h"
#include "tool/ToolTexts.h"

namespace quarvel {

namespace {

// Paths as the output folder's file system tells paths apart: themselves where it tells case
// apart, their keys where it folds.
class PathKeys {
  public:
    explicit PathKeys(const NameFold* fold) : fold_(fold) {}
    bool Folds() const { return fold_ != nullptr; }
    // The path's key; made in storage where it is not the path itself.
    std::u16string_view Of(std::u16string_view path, std::u16string& storage) const {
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

// A hash of a text, eight bytes at a time: the last eight read whole, over the ones before where
// the length is no multiple of four units, rather than unit by unit.
uint64_t HashOf(std::u16string_view text) {
    const std::size_t n = text.size();
    const char16_t* units = text.data();
    uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xc4ceb9fe1a85ec53ull);
    auto mix = [&h](uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    };
    if (n >= 4) {
        uint64_t word;
        for (std::size_t i = 0; i + 4 < n; i += 4) {
            std::memcpy(&word, units + i, sizeof word);
            mix(word);
        }
        std::memcpy(&word, units + n - 4, sizeof word);
        mix(word);
    } else {
        uint64_t rest = 0;
        for (std::size_t i = 0; i < n; ++i) rest |= static_cast<uint64_t>(units[i]) << (16 * i);
        mix(rest);
    }
    return h ^ (h >> 29);
}

// Equal texts, compared as bytes.
bool SameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Texts (paths, or their keys) held once each in one pool, looked up by their hash: a plan of
// 100,000 files makes no text of its own for each, and hashes each path once.
class TextSet {
  public:
    // expected: about how many texts, of units in all. shared: a text the texts added lie in
    // already, so held where they are; without it, they are copied into a pool of the set's own.
    TextSet(std::size_t expected, std::size_t units, const std::u16string* shared = nullptr)
        : shared_(shared) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        Allocate(size);
        if (!shared_) pool_.reserve(units);
    }
    bool Contains(std::u16string_view text, uint64_t hash) const {
        return slots_[Find(text, hash)].length != 0;
    }
    enum class Held { no, yes, marked };
    // Whether a text is held, and whether it was added marked.
    Held Holds(std::u16string_view text, uint64_t hash) const {
        const Slot& slot = slots_[Find(text, hash)];
        return slot.length == 0 ? Held::no : slot.marked ? Held::marked : Held::yes;
    }
    // Adds a text unless it is held already (then false), which lies in the shared text if
    // there is one; marked, to be told apart by Holds.
    bool Add(std::u16string_view text, uint64_t hash, bool marked = false) {
        std::size_t i = Find(text, hash);
        if (slots_[i].length != 0) return false;
        if (2 * (count_ + 1) > mask_ + 1) {
            Grow();
            i = Free(static_cast<uint32_t>(hash));
        }
        const std::size_t offset =
            shared_ ? static_cast<std::size_t>(text.data() - shared_->data()) : pool_.size();
        slots_[i] = Slot{static_cast<uint32_t>(hash), static_cast<uint32_t>(offset),
                         static_cast<uint32_t>(text.size() + 1), marked};
        if (!shared_) pool_ += text;
        ++count_;
        return true;
    }
    void Insert(std::u16string_view text, uint64_t hash) { Add(text, hash); }

  private:
    // length is the text's length plus one, so that 0 marks a free slot.
    struct Slot {
        uint32_t hash, offset;
        uint32_t length : 31;
        uint32_t marked : 1;
    };
    // The slot that holds text, or the free one where it would go.
    std::size_t Find(std::u16string_view text, uint64_t hash) const {
        const char16_t* pool = Pool().data();
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.length == 0 ||
                (slot.hash == static_cast<uint32_t>(hash) &&
                 SameText(std::u16string_view(pool + slot.offset, slot.length - 1), text)))
                return i;
        }
    }
    std::size_t Free(uint32_t hash) const {
        std::size_t i = hash & mask_;
        while (slots_[i].length != 0) i = (i + 1) & mask_;
        return i;
    }
    // Zeroed as the system gives memory, not written over: the table of a 100,000-file plan is
    // megabytes.
    void Allocate(std::size_t size) {
        slots_.reset(static_cast<Slot*>(std::calloc(size, sizeof(Slot))));
        if (!slots_) throw std::bad_alloc();
        mask_ = size - 1;
    }
    void Grow() {
        const std::size_t oldSize = mask_ + 1;
        std::unique_ptr<Slot[], FreeSlots> old = std::move(slots_);
        Allocate(2 * oldSize);
        for (std::size_t i = 0; i < oldSize; ++i)
            if (old[i].length != 0) slots_[Free(old[i].hash)] = old[i];
    }
    const std::u16string& Pool() const { return shared_ ? *shared_ : pool_; }
    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };
    const std::u16string* shared_;
    std::unique_ptr<Slot[], FreeSlots> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    std::u16string pool_;
};

// Calls onPart for each '/'-separated part of path that is not empty: "a//b" is "a/b" to the
// file system.
template <typename OnPart>
void ForEachPart(std::u16string_view path, OnPart&& onPart) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && path[end] != u'/') ++end;
        if (end > start) onPart(path.substr(start, end - start));
        start = end + 1;
    }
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

// Whether MendedName would change a name of printable ASCII (no bidirectional controls, one
// byte a unit).
inline bool PlainNeedsMending(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u".." || name.size() > kMaxNameLength) return true;
#ifdef _WIN32
    if (name.back() == u'.' || name.back() == u' ' || WindowsDeviceName(name)) return true;
#endif
    return false;
}

// Whether MendedName would change name; most names it would not, and this makes no text.
bool NeedsMending(std::u16string_view name) {
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7f || (c >= 0x061C && BidiControl(c))) return true;
    // No unit is more than three bytes of UTF-8, so a name of 85 units fits the limit.
    if (name.size() > kMaxNameLength / 3 && NameLength(name) > kMaxNameLength) return true;
    return PlainNeedsMending(name);
}

// One part of a file's tool's path: its place in the path, and whether MendedName would change it.
struct Part {
    std::size_t at, length;
    bool needsMending;
    // The part's text lies in the own text beside the tool's path, not in the path: a control
    // character the tool escapes (%09) is mended ('_') instead.
    bool own;
};

// The bytes of a torrent's path the tool shows as they are (printable ASCII; on Windows but the
// characters it escapes, see ToolEscapedPath), '/' aside, which divides a name.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = c != '/';
#ifdef _WIN32
    for (unsigned char c : std::string_view("\\\"*:<>?|")) plain[c] = false;
#endif
    return plain;
}();

// The parts of escaped (a tool's text written at at of the tool's path) as parts: ranges of the
// path, or, where shown (the same text with its control characters as they are) differs, ranges
// of shown appended to own. The two divide at the same '/'s.
void AddParts(std::u16string_view escaped, std::size_t at, std::u16string_view shown,
              std::u16string& own, std::vector<Part>& parts) {
    if (shown == escaped) {
        ForEachPart(escaped, [&](std::u16string_view part) {
            parts.push_back({at + static_cast<std::size_t>(part.data() - escaped.data()),
                             part.size(), NeedsMending(part), false});
        });
        return;
    }
    const std::size_t ownAt = own.size();
    own += shown;
    const std::u16string_view held = std::u16string_view(own).substr(ownAt);
    ForEachPart(held, [&](std::u16string_view part) {
        parts.push_back({ownAt + static_cast<std::size_t>(part.data() - held.data()), part.size(),
                         NeedsMending(part), true});
    });
}

// Appends the tool's text for one component of a torrent's path to path, escaped as its listing
// shows it, and its parts ('/' divides them) to parts.
void AppendToolPart(std::string_view raw, Units& path, std::u16string& own,
                    std::vector<Part>& parts) {
    const std::size_t at = path.Size();
    // Plain bytes, the common case, are the tool's UTF-8, need no escape and make one part:
    // widened as they are checked.
    bool plain = true;
    char16_t* to = path.Extend(raw.size());
    for (char c : raw) {
        plain &= kPlain[static_cast<unsigned char>(c)];
        *to++ = static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    if (plain) {
        const std::u16string_view part = path.View().substr(at);
        if (!part.empty()) parts.push_back({at, part.size(), PlainNeedsMending(part), false});
        return;
    }
    path.CutTo(at);
    const std::u16string shown = Utf8ToUtf16(ToolShownText(raw));
    const std::u16string escaped = ToolEscapedPath(shown);
    path.Append(escaped);
    AddParts(escaped, at, ToolEscapedPath(shown, false), own, parts);
}

// Texts (paths, or their keys) mapped to texts, held in one pool and found by their hash: the
// folders the torrent asks for, to where they are written.
class TextMap {
  public:
    // The value of key, or nothing.
    std::optional<std::u16string_view> Find(std::u16string_view key, uint64_t hash) const {
        if (slots_.empty()) return std::nullopt;
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.keyLength == 0) return std::nullopt;
            if (slot.hash == hash && SameText(Text(slot.key, slot.keyLength - 1), key))
                return Text(slot.value, slot.valueLength);
        }
    }
    void Insert(std::u16string_view key, uint64_t hash, std::u16string_view value) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        Slot slot{hash, pool_.size(), key.size() + 1, 0, value.size()};
        pool_ += key;
        slot.value = pool_.size();
        pool_ += value;
        Place(slot);
        ++count_;
    }

  private:
    // keyLength is the key's length plus one, so that 0 marks a free slot.
    struct Slot {
        uint64_t hash = 0;
        std::size_t key = 0, keyLength = 0, value = 0, valueLength = 0;
    };
    std::u16string_view Text(std::size_t at, std::size_t length) const {
        return std::u16string_view(pool_).substr(at, length);
    }
    void Place(const Slot& slot) {
        std::size_t i = slot.hash & (slots_.size() - 1);
        while (slots_[i].keyLength != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2), Slot{});
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.keyLength != 0) Place(slot);
    }
    const std::u16string& Pool() const { return shared_ ? *shared_ : pool_; }
    const std::u16string* shared_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::u16string pool_;
};

// Where the plan's paths are made: each component of a file's tool's path mended and made free
// in turn, the written path growing in written_.
class Planner {
  public:
    // units: about what the files' paths will hold, to be held without growing.
    Planner(const Metainfo& info, const NameFold* fold, std::size_t units)
        : keys_(fold),
          text_(std::make_shared<std::u16string>()),
          // Where names are told apart as they are, the files' keys are their paths, which the
          // shared text holds.
          fileKeys_(info.files.size(), units, fold ? nullptr : text_.get()),
          folderKeys_(16, 0) {
        text_->reserve(units);
    }

    // Plans one file whose tool's path is toolPath, of these parts: its planned path appended to
    // the shared text; whether it differs from toolPath.
    PlannedPath Plan(std::u16string_view toolPath, std::u16string_view own,
                     const std::vector<Part>& parts, bool& renamed);
    const std::shared_ptr<std::u16string>& Text() const { return text_; }

  private:
    // The first of name, "name (2)", "name (3)", … below parent (written_'s first parentLength
    // units) that isFree takes, into written_; the hash of its key into hash. tried_: the last
    // number tried for each path, so that a torrent of many files of one name costs no more
    // than one of many names.
    template <typename IsFree>
    void FreePath(std::size_t parentLength, std::u16string_view name, IsFree isFree,
                  uint64_t& hash);
    // Whether path is free for a file (no file or folder has it) or a folder (no file has it);
    // the hash of its key into hash.
    bool Free(std::u16string_view path, bool forFile, uint64_t& hash) {
        const std::u16string_view key = keys_.Of(path, storage_);
        hash = HashOf(key);
        return !fileKeys_.Contains(key, hash) && !(forFile && folderKeys_.Contains(key, hash));
    }
    void Take(TextSet& set, std::u16string_view path, uint64_t hash) {
        set.Insert(keys_.Of(path, storage_), hash);
    }

    const PathKeys keys_;
    std::shared_ptr<std::u16string> text_;
    TextSet fileKeys_, folderKeys_;
    // A part as it is written, its name mended (into mended_ where that changes it).
    std::u16string_view Mended(std::u16string_view toolPath, std::u16string_view own,
                               const Part& part);

    // Each folder as the torrent asks for it (mended, as the file system tells them apart) →
    // where its files go: a folder that meets a file of the same path is renamed once, for all
    // of its files.
    TextMap folders_;
    // The text of a tool's path before its file's name → where that folder is written.
    TextMap plannedFolders_;
    std::unordered_map<std::u16string, int> tried_;
    Units written_;
    std::u16string asked_, storage_, mended_;
};

template <typename IsFree>
void Planner::FreePath(std::size_t parentLength, std::u16string_view name, IsFree isFree,
                       uint64_t& hash) {
    written_.CutTo(parentLength);
    if (parentLength != 0) written_.Append(u'/');
    written_.Append(name);
    if (isFree(written_.View(), hash)) return;
    const std::u16string asked(written_.View());
    std::u16string keyStorage;
    int& n = tried_[std::u16string(keys_.Of(asked, keyStorage))];
    for (n = std::max(n, 1) + 1;; ++n) {
        const std::u16string candidate =
            FittedName(name, u" (" + DecimalText(static_cast<uint64_t>(n)) + u")");
        written_.CutTo(parentLength);
        if (parentLength != 0) written_.Append(u'/');
        written_.Append(candidate);
        if (isFree(written_.View(), hash)) return;
    }
}

inline std::u16string_view Planner::Mended(std::u16string_view toolPath, std::u16string_view own,
                                           const Part& part) {
    const std::u16string_view text = (part.own ? own : toolPath).substr(part.at, part.length);
    if (!part.needsMending) return text;
    mended_ = MendedName(text);
    return mended_;
}

PlannedPath Planner::Plan(std::u16string_view toolPath, std::u16string_view own,
                          const std::vector<Part>& parts, bool& renamed) {
    written_.CutTo(0);
    if (parts.size() >= 2) {
        // The file's folder: planned before for another file in it (the same text before the
        // file's own name holds the same parts), or now, a part at a time. An escaped text
        // ("%09") may stand for more than one, so a path with parts of its own is never looked
        // up by it.
        const bool anyOwn =
            std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.own; });
        const std::u16string_view prefix = anyOwn ? u"" : toolPath.substr(0, parts.back().at);
        const uint64_t prefixHash = HashOf(prefix);
        std::optional<std::u16string_view> found;
        if (!anyOwn) found = plannedFolders_.Find(prefix, prefixHash);
        if (found) {
            written_.Assign(*found);
        } else {
            asked_.clear();
            for (std::size_t j = 0; j + 1 < parts.size(); ++j) {
                const std::u16string_view mended = Mended(toolPath, own, parts[j]);
                const std::size_t parent = written_.Size();
                asked_ += u'/';
                keys_.Append(mended, asked_);
                const uint64_t askedHash = HashOf(asked_);
                if (std::optional<std::u16string_view> folder = folders_.Find(asked_, askedHash)) {
                    written_.Assign(*folder);
                    continue;
                }
                uint64_t hash = 0;
                FreePath(
                    parent, mended,
                    [&](std::u16string_view path, uint64_t& h) { return Free(path, false, h); },
                    hash);
                folders_.Insert(asked_, askedHash, written_.View());
                Take(folderKeys_, written_.View(), hash);
            }
            if (!anyOwn) plannedFolders_.Insert(prefix, prefixHash, written_.View());
        }
    }
    uint64_t hash = 0;
    if (!parts.empty()) {
        FreePath(
            written_.Size(), Mended(toolPath, own, parts.back()),
            [&](std::u16string_view path, uint64_t& h) { return Free(path, true, h); }, hash);
    }
    renamed = !SameText(written_.View(), toolPath);
    const std::size_t offset = text_->size();
    text_->append(written_.View());
    // Taken as the shared text holds it (the set may hold it there).
    if (!parts.empty())
        Take(fileKeys_, std::u16string_view(*text_).substr(offset, written_.Size()), hash);
    return PlannedPath(text_, offset, written_.Size());
}

// Plans a torrent whose paths the output folder holds as the tool writes them: every name of
// printable ASCII that needs no mending, none empty, and no two files on one path nor a file
// on a folder's path, as the file system tells paths apart. Such a torrent, nearly every one,
// is planned as it stands: its paths written once and each hashed once, where planning it name
// by name (Planner) costs several times that. False, with plan as it was, where any of it is
// otherwise (a name to mend, a path to free): the torrent is then planned name by name.
// name: the torrent's name as the tool writes it, one name that needs no mending. units: room
// for every path widened as it is (see PlanFiles).
bool PlanAsTheyStand(const Metainfo& info, const NameFold* fold, std::u16string_view name,
                     std::size_t units, FilePlan& plan) {
    const PathKeys keys(fold);
    auto text = std::make_shared<std::u16string>();
    // Written in place (a path is checked as it is written), then cut to what the paths took.
    text->resize(units);
    char16_t* const base = text->data();
    std::size_t size = 0;
    // Every path taken, a file's or a folder's (marked), by its key: held in the shared text
    // where the keys are the paths themselves. Where they are not, the folders also by their
    // keys, to how the first path that took each spelled it.
    TextSet taken(info.files.size(), fold ? units : 0, fold ? nullptr : text.get());
    TextMap spellings;
    std::u16string keyStorage;
    // Whether a folder's path (its key and hash given) is free, or taken by a folder spelled the
    // same (so the folder's already), or otherwise.
    enum class Folder { free, same, other };
    auto folderTaken = [&](std::u16string_view folder, std::u16string_view key, uint64_t hash) {
        switch (taken.Holds(key, hash)) {
            case TextSet::Held::no:
                return Folder::free;
            case TextSet::Held::marked:
                return !fold || SameText(*spellings.Find(key, hash), folder) ? Folder::same
                                                                             : Folder::other;
            case TextSet::Held::yes:
                break;
        }
        return Folder::other;
    };
    // Takes a folder's path: spelled as a folder before, or new and no file's.
    auto takeFolder = [&](std::u16string_view folder) {
        const std::u16string_view key = keys.Of(folder, keyStorage);
        const uint64_t hash = HashOf(key);
        const Folder held = folderTaken(folder, key, hash);
        if (held != Folder::free) return held == Folder::same;
        taken.Add(key, hash, true);
        if (fold) spellings.Insert(key, hash, folder);
        return true;
    };
    std::u16string_view lastParent;
    FilePlan planned;
    planned.files.reserve(info.files.size());
    planned.toolPaths = TextList(text);
    planned.toolPaths.Reserve(info.files.size());
    for (std::size_t i = 0; i < info.files.size(); ++i) {
        const MetainfoFile& file = info.files[i];
        const std::size_t at = size;
        std::copy(name.begin(), name.end(), base + size);
        size += name.size();
        std::size_t parentEnd = size;
        if (!info.singleFile) {
            for (std::string_view part : file.path) {
                if (part.empty()) return false;
                parentEnd = size;
                base[size++] = u'/';
                bool plain = true;
                char16_t* to = base + size;
                for (char c : part) {
                    plain &= kPlain[static_cast<unsigned char>(c)];
                    *to++ = static_cast<char16_t>(static_cast<unsigned char>(c));
                }
                if (!plain || PlainNeedsMending(std::u16string_view(base + size, part.size())))
                    return false;
                size += part.size();
            }
        }
        const std::u16string_view path(base + at, size - at);
        // The file's folder where the last file's was another: one taken before stands for the
        // folders above it too; a new one takes each of them, from the torrent's own down.
        if (!info.singleFile && !SameText(path.substr(0, parentEnd - at), lastParent)) {
            const std::u16string_view parent = path.substr(0, parentEnd - at);
            const std::u16string_view key = keys.Of(parent, keyStorage);
            const uint64_t hash = HashOf(key);
            const Folder held = folderTaken(parent, key, hash);
            if (held == Folder::other) return false;
            if (held == Folder::free) {
                for (std::size_t end = name.size();; end = path.find(u'/', end + 1)) {
                    if (!takeFolder(path.substr(0, end))) return false;
                    if (end == parent.size()) break;
                }
            }
            lastParent = parent;
        }
        const std::u16string_view key = keys.Of(path, keyStorage);
        if (!taken.Add(key, HashOf(key))) return false;
        PlannedFile& added = planned.files.emplace_back();
        added.path = PlannedPath(text, at, path.size());
        added.length = file.length;
        added.index = i + 1;
        added.padding = file.Padding();
        planned.toolPaths.Add(at, path.size());
    }
    text->resize(size);
    if (text->capacity() - size > size / 8) text->shrink_to_fit();
    plan = std::move(planned);
    return true;
}

}  // namespace

PlannedPath::PlannedPath(std::initializer_list<std::u16string_view> components) {
    std::u16string joined;
    for (std::u16string_view c : components) {
        if (!joined.empty()) joined += u'/';
        joined += c;
    }
    length_ = static_cast<uint32_t>(joined.size());
    text_ = std::make_shared<const std::u16string>(std::move(joined));
}

std::size_t PlannedPath::size() const {
    return static_cast<std::size_t>(std::distance(begin(), end()));
}

std::vector<std::u16string_view> PlannedPath::Components() const {
    std::vector<std::u16string_view> components;
    ForEachPart(Joined(), [&](std::u16string_view c) { components.push_back(c); });
    return components;
}

bool TextList::operator==(const std::vector<std::u16string>& texts) const {
    if (texts.size() != size()) return false;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if ((*this)[i] != texts[i]) return false;
    return true;
}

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

std::u16string PathBelow(std::u16string_view folder, const PlannedPath& path) {
    // As JoinPath joins each component, made at its size at once: no component is empty or
    // holds a delimiter of either system, so only the folder may end in one.
    const std::u16string_view joined = path.Joined();
    std::u16string below;
    below.reserve(folder.size() + 1 + joined.size());
    below.append(folder);
    if (joined.empty()) return below;
    if (below.empty() || below.back() != kPathDelimiter) below += kPathDelimiter;
    const std::size_t at = below.size();
    below.append(joined);
    if constexpr (kPathDelimiter != u'/')
        std::replace(below.begin() + static_cast<std::ptrdiff_t>(at), below.end(), u'/',
                     kPathDelimiter);
    return below;
}

std::u16string SlashJoined(const std::vector<std::u16string>& components) {
    std::u16string joined;
    for (const std::u16string& c : components) {
        if (!joined.empty()) joined += u'/';
        joined += c;
    }
    return joined;
}

std::u16string SlashJoined(const PlannedPath& path) {
    return std::u16string(path.Joined());
}

namespace {

// Plans a torrent name by name: each made safe to hold, and free (see Planner).
void PlanNameByName(const Metainfo& info, const NameFold* fold, std::u16string_view escapedName,
                    std::u16string& own, const std::vector<Part>& nameParts, std::size_t units,
                    FilePlan& plan) {
    const std::size_t nameOwn = own.size();
    plan.files.reserve(info.files.size());
    Planner planner(info, fold, units);
    const std::shared_ptr<std::u16string>& text = planner.Text();
    plan.toolPaths = TextList(text);
    plan.toolPaths.Reserve(info.files.size());
    // Escaping is unit by unit, so the escaped parts make the escaped whole; a '/' inside a name
    // divides it as it does the tool's joined path. Every file's tool's path starts with the
    // name's: only what follows is written again.
    Units toolPath;
    toolPath.Append(escapedName);
    std::vector<Part> parts = nameParts;
    for (std::size_t i = 0; i < info.files.size(); ++i) {
        const MetainfoFile& file = info.files[i];
        toolPath.CutTo(escapedName.size());
        parts.resize(nameParts.size());
        own.resize(nameOwn);
        if (!info.singleFile) {
            for (std::string_view c : file.path) {
                toolPath.Append(u'/');
                AppendToolPart(c, toolPath, own, parts);
            }
        }
        PlannedFile planned;
        planned.path = planner.Plan(toolPath.View(), own, parts, planned.renamed);
        planned.length = file.length;
        planned.index = i + 1;
        planned.padding = file.Padding();
        // The tool's path is the planned path's own text unless the file is renamed.
        if (planned.renamed) {
            plan.toolPaths.Add(text->size(), toolPath.Size());
            text->append(toolPath.View());
        } else {
            plan.toolPaths.Add(text->size() - toolPath.Size(), toolPath.Size());
        }
        plan.files.push_back(std::move(planned));
    }
    // Room for a few renames is kept; more than that is given back.
    if (text->capacity() - text->size() > text->size() / 8) text->shrink_to_fit();
}

}  // namespace

FilePlan PlanFiles(const Metainfo& info, const NameFold* fold, std::u16string_view torrentFile) {
    FilePlan plan;
    // The tool takes each name as UTF-8 where it can, and percent-encodes it where not.
    const std::u16string name = info.nameless ? std::u16string(torrentFile) + u".file"
                                              : Utf8ToUtf16(ToolShownText(info.name));
    const std::u16string escapedName = ToolEscapedPath(name);
    // Parts whose control characters the tool escapes lie in own (they are mended, not escaped).
    std::u16string own;
    std::vector<Part> nameParts;
    AddParts(escapedName, 0, name, own, nameParts);
    // The tool's paths' units, as near as the torrent's bytes tell them: for names of plain
    // bytes, each as many units as bytes, at least as many as the paths take.
    std::size_t units = 0;
    for (const MetainfoFile& file : info.files) units += escapedName.size() + file.path.HeldBytes();
    const bool plainName = own.empty() && nameParts.size() == 1 &&
                           nameParts[0].length == escapedName.size() && !nameParts[0].needsMending;
    if (!plainName || !PlanAsTheyStand(info, fold, escapedName, units, plan))
        PlanNameByName(info, fold, escapedName, own, nameParts, units, plan);
    if (!plan.files.empty()) {
        const std::vector<std::u16string_view> first = plan.files.front().path.Components();
        if (info.singleFile) {
            plan.top.assign(first.begin(), first.end());
        } else {
            plan.top.assign(first.begin(),
                            first.begin() + std::min(nameParts.size(), first.size()));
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
    // Each path measured as it would be made, without making it: the folder with the delimiter
    // JoinPath puts after it, then the parts with one between two, as their '/'-joined text
    // measures (for 100,000 files the paths made took most of the check's time).
    const std::size_t below = NameLength(JoinPath(outputFolder, u""));
    for (const PlannedFile& file : plan.files) {
        const std::size_t length = file.path.empty() ? NameLength(outputFolder)
                                                     : below + NameLength(file.path.Joined());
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
