#pragma once

#include <cstddef>
#include <cstdint>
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

struct MetainfoFile {
    // The path's components as the torrent's bytes hold them ("path.utf-8" preferred, as the tool
    // prefers it); a single-file torrent's one file has none.
    std::vector<std::string> path;
    int64_t length = 0;
    // BEP 47 attributes: 'p' padding, 'x' executable, 'h' hidden, 'l' symbolic link.
    std::string attr;
    // Unmarked, but plainly the padding of a torrent made before the mark: named
    // "_____padding_file_…", shorter than a piece, it ends on a piece boundary before another
    // file (a real file may bear the name too). Set by the reader, which knows the offsets.
    bool namedPadding = false;
    // Zeros that align the next file to a piece, as the download tool judges them (it keeps them
    // off disk): marked 'p', or plainly padding by name.
    bool Padding() const { return namedPadding || attr.find('p') != std::string::npos; }
};

struct Metainfo {
    std::string infoBytes;  // the info dictionary exactly as the file holds it
    Sha1Digest infoHash{};  // SHA-1 of infoBytes: what the swarm knows the torrent by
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

// Reads a whole metainfo file. Every malformed input is refused with a reason; the work is linear
// in the size of bytes.
MetainfoRead ReadMetainfo(std::string_view bytes);

// 40 lower-case hex digits, as the tool writes an info hash.
std::u16string HexDigest(const Sha1Digest& digest);

}  // namespace quarvel
