#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/IndexIterator.h"
#include "torrent/Metainfo.h"

// Where each of a torrent's files lands on this system, decided from the torrent's own file list
// before a byte is written. The tool writes a torrent's paths nearly as they stand, so a name
// this system cannot hold (a device name or a trailing dot on Windows, a name over the file
// system's limit) or two files on one path would lose a file; each such file gets a safe name,
// which the tool is told (--index-out).
namespace quarvel {

class NameFold;  // platform/System.h: how a file system tells names apart

// A planned path below the output folder, its components held '/'-joined in a text that the
// plan's paths share (no component is empty or holds a '/'): a plan of 100,000 files holds one
// text, not a vector of texts for each.
class PlannedPath {
  public:
    PlannedPath() = default;
    // A path of its own, from its components.
    PlannedPath(std::initializer_list<std::u16string_view> components);
    // length units at offset in a shared text.
    PlannedPath(std::shared_ptr<const std::u16string> text, std::size_t offset, std::size_t length)
        : text_(std::move(text)),
          offset_(static_cast<uint32_t>(offset)),
          length_(static_cast<uint32_t>(length)) {}

    // The components joined by '/', as a web address ends and as the Files list shows a path.
    std::u16string_view Joined() const {
        return text_ ? std::u16string_view(text_->data() + offset_, length_)
                     : std::u16string_view();
    }
    bool empty() const { return length_ == 0; }
    std::size_t size() const;
    // The components, as texts of their own (for a loop over them); Components() for views.
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::u16string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::u16string*;
        using reference = std::u16string;
        iterator() = default;
        iterator(std::u16string_view rest, bool end) : rest_(rest), end_(end) {}
        std::u16string operator*() const {
            return std::u16string(rest_.substr(0, rest_.find(u'/')));
        }
        iterator& operator++() {
            const std::size_t slash = rest_.find(u'/');
            if (slash == std::u16string_view::npos) {
                rest_ = {};
                end_ = true;
            } else {
                rest_.remove_prefix(slash + 1);
            }
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const {
            return end_ == other.end_ && (end_ || rest_.data() == other.rest_.data());
        }

      private:
        std::u16string_view rest_;
        bool end_ = true;
    };
    using const_iterator = iterator;
    iterator begin() const { return iterator(Joined(), empty()); }
    iterator end() const { return iterator({}, true); }
    std::vector<std::u16string_view> Components() const;

    bool operator==(const PlannedPath& other) const { return Joined() == other.Joined(); }

  private:
    std::shared_ptr<const std::u16string> text_;
    uint32_t offset_ = 0;
    uint32_t length_ = 0;
};

struct PlannedFile {
    PlannedPath path;  // where it is written: components below the output folder
    int64_t length = 0;
    std::size_t index = 0;  // the tool's index of the file, from 1, padding files counted
    bool padding = false;
    // The path differs from where the tool would write the file unasked.
    bool renamed = false;
    bool operator==(const PlannedFile&) const = default;
};

// Texts held in one shared text, one range each: the tool's paths of a plan, most of them the
// planned paths' own text.
class TextList {
  public:
    std::size_t size() const { return ranges_.size(); }
    bool empty() const { return ranges_.empty(); }
    std::u16string_view operator[](std::size_t i) const {
        return std::u16string_view(text_->data() + ranges_[i].offset, ranges_[i].length);
    }
    using iterator = IndexIterator<TextList, std::u16string_view>;
    using const_iterator = iterator;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

    bool operator==(const std::vector<std::u16string>& texts) const;

    // The texts are ranges of text, which may grow meanwhile.
    TextList() = default;
    explicit TextList(std::shared_ptr<const std::u16string> text) : text_(std::move(text)) {}
    void Reserve(std::size_t count) { ranges_.reserve(count); }
    void Add(std::size_t offset, std::size_t length) {
        ranges_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length)});
    }

  private:
    struct Range {
        uint32_t offset, length;
    };
    std::shared_ptr<const std::u16string> text_;
    std::vector<Range> ranges_;
};

struct FilePlan {
    std::vector<PlannedFile> files;  // every file of the torrent, in its order
    // Where the tool would write each file unasked, '/'-joined below the output folder, as its
    // listing shows it.
    TextList toolPaths;
    // The content's top below the output folder as written (the file, or the torrent's folder),
    // and the name the tool is told to give its control file there (with ".aria2" after it):
    // the top's own, cut where that would be over the file system's limit.
    std::vector<std::u16string> top;
    std::vector<std::u16string> controlTop;
};

// fold: how the output folder's file system tells names apart (nullptr: names that differ in
// case are different files); names it holds as one get names of their own.
// torrentFile: the torrent file's name, which names a nameless torrent's content as the tool
// names it.
FilePlan PlanFiles(const Metainfo& info, const NameFold* fold, std::u16string_view torrentFile = {});

// A path component as this system can hold it, the way established clients mend names: control
// characters (a tab, a line break) each a "_", the bidirectional controls dropped (they make a
// name read as another); on Windows the trailing
// dots and spaces it would drop itself dropped, and a device name ("CON", "nul.txt") given a
// "_" before it; cut to kMaxNameLength, keeping its extension. Never empty.
std::u16string MendedName(std::u16string_view name);

// A path below a folder, from its components, with this system's delimiter.
std::u16string PathBelow(std::u16string_view folder, const std::vector<std::u16string>& components);
std::u16string PathBelow(std::u16string_view folder, const PlannedPath& path);

// Components joined by '/', as a web address ends and as the Files list shows a path.
std::u16string SlashJoined(const std::vector<std::u16string>& components);
std::u16string SlashJoined(const PlannedPath& path);

// What the tool's control file's name ends in.
inline constexpr std::u16string_view kControlFileEnding = u".aria2";

// What tells the tool the renamed files' paths: one "--index-out=INDEX=PATH" each.
std::vector<std::u16string> IndexOutArguments(const FilePlan& plan);

// Why the planned files cannot be written into outputFolder on this system, naming the first
// that cannot, or empty: a whole path longer than longestPath (NameLength's measure; see
// System::LongestPath), or more renames than a command line holds.
std::u16string PlanRefusal(const FilePlan& plan, std::u16string_view outputFolder,
                           std::size_t longestPath);

}  // namespace quarvel
