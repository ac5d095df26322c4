#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Builds real metainfo files for tests and benchmarks: bencoded, with true SHA-1 piece hashes,
// so the real tool can both list and download them.
namespace quarvel::testing {

struct TorrentEntry {
    TorrentEntry() = default;
    TorrentEntry(std::string path, std::string content, std::string attr = {})
        : path(std::move(path)), content(std::move(content)), attr(std::move(attr)) {}
    std::string path;  // relative, '/'-separated; for a single-file torrent just the name
    std::string content;
    std::string attr;  // BEP 47 attributes ("p": a padding file of zeros)
};

struct TorrentLayout {
    std::string name;
    std::vector<TorrentEntry> files;
    bool singleFile = false;
    std::vector<std::vector<std::string>> trackerTiers;  // announce-list; first one is "announce"
    std::vector<std::string> urlList;                    // web seeds
    std::string comment;
    std::string createdBy;
    int64_t creationDate = 0;  // 0 leaves it out
    int64_t pieceLength = 16384;
    // A hybrid v1/v2 torrent, as libtorrent 2 makes them: the v1 info plus "meta version" 2, a
    // "file tree" whose file nodes sit under the empty-string key, and top-level "piece
    // layers". Every file but the last must be a whole number of pieces, or be followed by a
    // padding entry (attr "p") that makes it one, as libtorrent 2 pads; padding is left out
    // of the v2 part.
    // The v2 piece hashes are stand-ins of the right size: no tool here checks them.
    bool hybrid = false;
    // BitTorrent v2 only: the hybrid's v2 part without the v1 file list and pieces.
    bool v2Only = false;
    // Bencoded entries written first in the info dictionary, out of order or repeating a key
    // written later ("4:name5:decoy"): what a careless maker writes.
    std::string infoPrefix;
    // No "name" in the info: name is then where the content is published and lands.
    bool nameless = false;
};

std::string MakeTorrent(const TorrentLayout& layout);

// A torrent of fileCount one-byte files spread over 100 folders, for the listing benchmarks.
TorrentLayout ManyFileLayout(int fileCount);

// A torrent named "cases" of names that differ only in letter case, as everyday torrents hold
// them (Vietnamese, accented Greek, Ukrainian, Armenian, Georgian, Romanian, Latin Extended-B,
// circled letters, Roman numerals, ASCII), two files of one name in folders whose names differ
// so, each file with bytes of its own; a web seed must serve it from memory, since a folder that
// folds case cannot hold it.
TorrentLayout CasePairLayout();

// The raw bytes of the info dictionary as they stand in a metainfo file.
std::string InfoBytes(const std::string& torrent);

// The info hash (hex, lower case) of a torrent MakeTorrent built.
std::string InfoHashHex(const TorrentLayout& layout);

// Writes the content of every entry under folder (as the tool would lay it out).
void WriteContent(const TorrentLayout& layout, const std::filesystem::path& folder);

// Bytes that look random and are the same for the same seed: content for downloads.
std::string RandomBytes(std::size_t size, uint32_t seed);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

std::string Sha1(const std::string& bytes);  // 20 raw bytes
std::string Hex(const std::string& bytes);

}  // namespace quarvel::testing
