#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "torrent/Sha1.h"

// What a metainfo file says about itself, read from its own bytes: the facts the download tool
// cannot be trusted to report (it hashes its own re-encoding of the info dictionary, keeps the
// piece length in 32 bits, refuses v2-only torrents without saying why, knows nothing of
// padding files).
namespace quarvel {

// No torrent needs more: 100,000 files and a million pieces stay well below it.
inline constexpr std::size_t kMaxTorrentBytes = 64u << 20;

// A path's components, any bytes each, as a range of a text that the torrent's paths share: a
// torrent may hold 100,000 paths, and a vector of texts for each cost an allocation and some 180
// bytes a file, a text of its own for each an allocation still.
class PathParts {
  public:
    PathParts() = default;
    PathParts(std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) push_back(part);
    }
    // Adds a part; a path that shares its text with others first takes a text of its own.
    void push_back(std::string_view part);
    // A path of these parts written at the end of text, which other paths may share.
    static PathParts In(const std::shared_ptr<std::string>& text, const std::string_view* parts,
                        std::size_t count);
    // A path whose parts are already written as a torrent's list holds them (each its length in
    // canonical decimal, ':' and its bytes: a checked list's bytes between 'l' and 'e'), copied
    // as they stand to the end of text.
    static PathParts Encoded(const std::shared_ptr<std::string>& text, std::string_view parts);
    bool empty() const { return size_ == 0; }
    std::size_t size() const;
    // The bytes it holds: each part's, with a length of two bytes or more before each (so at
    // least the bytes of the parts joined by one separator each, and one more).
    std::size_t HeldBytes() const { return size_; }
    std::string_view back() const;

    // Each part as a view into the held text.
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;
        iterator() = default;
        explicit iterator(const char* at) : at_(at) {}
        std::string_view operator*() const {
            std::size_t length = 0;
            const char* part = Length(at_, length);
            return {part, length};
        }
        iterator& operator++() {
            std::size_t length = 0;
            at_ = Length(at_, length) + length;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

      private:
        const char* at_ = nullptr;
    };
    using const_iterator = iterator;
    iterator begin() const { return iterator(Bytes().data()); }
    iterator end() const { return iterator(Bytes().data() + Bytes().size()); }

    bool operator==(const PathParts& other) const { return Bytes() == other.Bytes(); }
    bool operator==(const std::vector<std::string>& parts) const;

  private:
    // What a part of partSize bytes takes here.
    static std::size_t Room(std::size_t partSize) {
        std::size_t room = partSize + 2;
        for (std::size_t length = partSize; length >= 10; length /= 10) ++room;
        return room;
    }
    // Writes part at to; returns the position after it.
    static char* Write(char* to, std::string_view part);
    // Reads the length that starts at at; returns where the part's bytes start.
    static const char* Length(const char* at, std::size_t& length) {
        length = 0;
        while (*at != ':') length = length * 10 + static_cast<std::size_t>(*at++ - '0');
        return at + 1;
    }
    std::string_view Bytes() const {
        return text_ ? std::string_view(text_->data() + offset_, size_) : std::string_view();
    }
    // Each part as a torrent writes it, its length in decimal, ':' and its bytes: size_ bytes
    // from offset_ of text_.
    std::shared_ptr<std::string> text_;
    uint32_t offset_ = 0, size_ = 0;
};

struct MetainfoFile {
    // The path's components as the torrent's bytes hold them ("path.utf-8" preferred, as the tool
    // prefers it); a single-file torrent's one file has none.
    PathParts path;
    int64_t length = 0;
    // BEP 47 attributes: 'p' padding, 'x' executable, 'h' hidden, 'l' symbolic link.
    std::string attr;
    // Unmarked, but plainly the padding of a torrent made before the mark: named
    // "_____padding_file_…", shorter than a piece, it ends on a piece boundary before another
    // file (a real file may bear the name too). Set by the reader, which knows the offsets.
    bool namedPadding = false;
    // Zeros that align the next file to a piece, as the download tool judges them (it keeps them
    // off disk): marked 'p', or plainly padding by name.
    bool Padding() const {
        return namedPadding || (!attr.empty() && attr.find('p') != std::string::npos);
    }
};

struct Metainfo {
    // The info dictionary exactly as the file holds it, and its SHA-1, what the swarm knows the
    // torrent by. Where the reader was told the hash is not wanted (see InfoHashing), neither
    // for a canonical info, and only the hash for another.
    std::string infoBytes;
    std::optional<Sha1Digest> infoHash;
    // Whether every dictionary of the info is written in the one canonical way; when not, a
    // reader that encodes it again (as the download tool does) hashes other bytes.
    bool infoCanonical = true;
    int64_t metaVersion = 1;  // "meta version": 2 for v2 and hybrid torrents
    bool hasV1Pieces = false;
    int64_t pieceLength = 0;
    int64_t pieceCount = 0;  // v1 piece hashes; 0 without v1 pieces
    std::string name;        // "name.utf-8" preferred
    // The key the tool reads for the name ("name.utf-8" where present) holds no text: the tool
    // names such a torrent's content after its file ("T.torrent" as "T.torrent.file").
    bool nameless = false;
    bool singleFile = false;
    std::vector<MetainfoFile> files;  // in the torrent's order; v1 only
    int64_t totalLength = 0;
    std::vector<std::string> webSeeds;  // "url-list"
    // The texts outside the info, as the torrent holds them ("comment.utf-8" preferred).
    std::optional<std::string> comment;
    std::optional<std::string> createdBy;
    std::optional<int64_t> creationDate;  // seconds since 1970, UTC

    bool V2Only() const { return metaVersion >= 2 && !hasV1Pieces; }
};

struct MetainfoRead {
    std::optional<Metainfo> info;
    bool tooLarge = false;  // over kMaxTorrentBytes: not read at all
    // Why the bytes are not a torrent this program can read: a phrase ("a number has a leading
    // zero at byte 120"), empty when info is set.
    std::string fault;
};

// Whether the reader hashes the info dictionary. A canonically written one need not be hashed
// where the download tool's listing of the same file gives its hash: the tool hashes its own
// encoding of what it read, which for canonical bytes is those bytes (a fifth of the work of
// reading a large torrent, and a copy of nearly all of it not kept).
enum class InfoHashing { Always, UnlessCanonical };

// Reads a whole metainfo file. Every malformed input is refused with a reason; the work is linear
// in the size of bytes.
MetainfoRead ReadMetainfo(std::string_view bytes, InfoHashing hashing = InfoHashing::Always);

// The info dictionary's hash: the one read, or computed now from the bytes kept.
Sha1Digest InfoHashOf(const Metainfo& info);

// 40 lower-case hex digits, as the tool writes an info hash.
std::u16string HexDigest(const Sha1Digest& digest);

}  // namespace quarvel
