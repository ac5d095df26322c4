#include "support/TorrentMaker.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "torrent/Sha1.h"

namespace quarvel::testing {

namespace {

// A bencoded string: the length in bytes, a colon, then the raw bytes, so "spam" becomes "4:spam".
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}
std::string Int(int64_t v) {
    return "i" + std::to_string(v) + "e";
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    parts.push_back(part);
    return parts;
}

// Stand-in for a v2 "pieces root" or piece layer hash: 32 bytes that differ for different content.
std::string V2Hash(const std::string& bytes) {
    // The 20 bytes of one SHA-1 and the first 12 of another make up the 32.
    return Sha1(bytes) + Sha1(bytes + "v2").substr(0, 12);
}

// The v2 file tree: nested dictionaries by path component, each file's node under "".
struct TreeNode {
    // The map's byte order gives the sorted keys that bencoding requires.
    std::map<std::string, TreeNode> children;
    const TorrentEntry* file = nullptr;
};

// A file "a" of 5 bytes at the root gives "d1:ad0:d6:lengthi5e11:pieces root32:", the 32 hash
// bytes, then "eee". A node that has a file is written as a leaf, whatever its children.
std::string EncodeTree(const TreeNode& node) {
    if (node.file) {
        std::string leaf =
            "d" + Str("length") + Int(static_cast<int64_t>(node.file->content.size()));
        if (!node.file->content.empty())
            leaf += Str("pieces root") + Str(V2Hash(node.file->content));
        return "d" + Str("") + leaf + "ee";
    }
    std::string d = "d";
    for (const auto& [name, child] : node.children) d += Str(name) + EncodeTree(child);
    return d + "e";
}

std::string FileTree(const TorrentLayout& layout) {
    TreeNode root;
    for (const auto& f : layout.files) {
        if (f.attr.find('p') != std::string::npos) continue;  // v2 aligns files without padding
        TreeNode* node = &root;
        // A single-file torrent takes its path from the layout's name, not from the entry.
        for (const auto& part : SplitPath(layout.singleFile ? layout.name : f.path))
            node = &node->children[part];
        node->file = &f;
    }
    return EncodeTree(root);
}

std::string PieceLayers(const TorrentLayout& layout) {
    std::map<std::string, std::string> layers;
    const auto piece = static_cast<std::size_t>(layout.pieceLength);
    for (const auto& f : layout.files) {
        // A file that fits in one piece has no layer of its own; its root in the file tree is
        // enough.
        if (f.content.size() <= piece || f.attr.find('p') != std::string::npos) continue;
        std::string hashes;
        for (std::size_t at = 0; at < f.content.size(); at += piece)
            hashes += V2Hash(f.content.substr(at, piece));
        // Keyed by the same hash that EncodeTree writes as "pieces root", which is how a reader
        // links the two. Files with equal content share one entry.
        layers[V2Hash(f.content)] = hashes;
    }
    std::string d = "d";
    for (const auto& [root, hashes] : layers) d += Str(root) + Str(hashes);
    return d + "e";
}

std::string InfoDictionary(const TorrentLayout& layout) {
    std::string all;
    for (const auto& f : layout.files) all += f.content;
    std::string pieces;
    for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(layout.pieceLength)) {
        pieces += Sha1(all.substr(at, static_cast<std::size_t>(layout.pieceLength)));
    }
    // Keys in sorted order, as bencoding requires.
    std::string d = "d" + layout.infoPrefix;
    const bool v2 = layout.hybrid || layout.v2Only;
    if (v2) d += Str("file tree") + FileTree(layout);
    if (layout.v2Only) {
        // No v1 part.
    } else if (layout.singleFile) {
        d += Str("length") + Int(static_cast<int64_t>(layout.files.at(0).content.size()));
    } else {
        d += Str("files") + "l";
        for (const auto& f : layout.files) {
            d += "d";
            if (!f.attr.empty()) d += Str("attr") + Str(f.attr);
            d += Str("length") + Int(static_cast<int64_t>(f.content.size())) + Str("path") + "l";
            for (const auto& part : SplitPath(f.path)) d += Str(part);
            d += "ee";
        }
        d += "e";
    }
    if (v2) d += Str("meta version") + Int(2);
    if (!layout.nameless) d += Str("name") + Str(layout.name);
    d += Str("piece length") + Int(layout.pieceLength);
    if (!layout.v2Only) d += Str("pieces") + Str(pieces);
    d += "e";
    return d;
}

}  // namespace

std::string RandomBytes(std::size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // Adding 1 makes seed 0 start from 1: the shifts and xors below would turn a zero state into
    // zeros forever.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

std::string Sha1(const std::string& bytes) {
    // The qualified name is needed, since a plain Sha1 here would find this function itself.
    const Sha1Digest digest = quarvel::Sha1(bytes);
    return std::string(digest.begin(), digest.end());
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string MakeTorrent(const TorrentLayout& layout) {
    std::string t = "d";
    // Without a URL in the first tier neither key is written, even if later tiers have some.
    if (!layout.trackerTiers.empty() && !layout.trackerTiers[0].empty()) {
        t += Str("announce") + Str(layout.trackerTiers[0][0]);
        t += Str("announce-list") + "l";
        for (const auto& tier : layout.trackerTiers) {
            t += "l";
            for (const auto& url : tier) t += Str(url);
            t += "e";
        }
        t += "e";
    }
    if (!layout.comment.empty()) t += Str("comment") + Str(layout.comment);
    if (!layout.createdBy.empty()) t += Str("created by") + Str(layout.createdBy);
    if (layout.creationDate != 0) t += Str("creation date") + Int(layout.creationDate);
    // The top-level keys are also added in sorted order, so a new key has to go in at its sorted
    // place.
    t += Str("info") + InfoDictionary(layout);
    if (layout.hybrid || layout.v2Only) t += Str("piece layers") + PieceLayers(layout);
    if (!layout.urlList.empty()) {
        t += Str("url-list") + "l";
        for (const auto& url : layout.urlList) t += Str(url);
        t += "e";
    }
    t += "e";
    return t;
}

TorrentLayout ManyFileLayout(int fileCount) {
    TorrentLayout layout;
    layout.name = "many";
    layout.pieceLength = 1 << 20;
    for (int i = 0; i < fileCount; ++i) {
        // File 205 becomes "d5/file-205.dat", since 205 % 100 is 5.
        layout.files.push_back(
            {"d" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".dat", "x"});
    }
    return layout;
}

TorrentLayout CasePairLayout() {
    static const char* const kPairs[][2] = {
        {"Tiếng Việt.txt", "TIẾNG VIỆT.txt"},
        {"Ελλάδα/a.txt", "ΕΛΛΆΔΑ/a.txt"},
        {"ґ.txt", "Ґ.txt"},
        {"ơ ạ.txt", "Ơ Ạ.txt"},
        {"ա.txt", "Ա.txt"},
        {"ა.txt", "Ა.txt"},
        {"ș.txt", "Ș.txt"},
        {"ǆ.txt", "Ǆ.txt"},
        {"ⓐ.txt", "Ⓐ.txt"},
        {"ⅰ.txt", "Ⅰ.txt"},
        {"readme.txt", "README.txt"},
    };
    TorrentLayout layout;
    layout.name = "cases";
    uint32_t seed = 100;
    for (const auto& pair : kPairs) {
        for (const char* path : pair) {
            layout.files.push_back({path, RandomBytes(1000 + seed, seed)});
            ++seed;
        }
    }
    return layout;
}

namespace {

// The end of the bencoded value that starts at at.
std::size_t SkipValue(const std::string& b, std::size_t at) {
    // The first character tells the kind: "i" runs to its "e", lists and dictionaries are skipped
    // item by item, and anything else is read as a string. For "4:spam" at 0 the colon is at 1, so
    // the end is 1 + 1 + 4 = 6.
    char c = b.at(at);
    if (c == 'i') return b.find('e', at) + 1;
    if (c == 'l' || c == 'd') {
        ++at;
        while (b.at(at) != 'e') at = SkipValue(b, at);
        return at + 1;
    }
    std::size_t colon = b.find(':', at);
    return colon + 1 + std::stoull(b.substr(at, colon - at));
}

}  // namespace

std::string InfoBytes(const std::string& torrent) {
    // Starts past the outer dictionary's "d".
    std::size_t at = 1;
    while (torrent.at(at) != 'e') {
        std::size_t keyEnd = SkipValue(torrent, at);
        std::string key = torrent.substr(at, keyEnd - at);
        std::size_t valueEnd = SkipValue(torrent, keyEnd);
        // The key is compared in its encoded form, length included. Walking value by value keeps
        // the same bytes inside another value from matching.
        if (key == "4:info") return torrent.substr(keyEnd, valueEnd - keyEnd);
        at = valueEnd;
    }
    throw std::runtime_error("no info dictionary");
}

std::string InfoHashHex(const TorrentLayout& layout) {
    return Hex(Sha1(InfoDictionary(layout)));
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream keeps a failure from opening or writing, so this one test covers both, though not
    // data still buffered until the stream closes.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteContent(const TorrentLayout& layout, const std::filesystem::path& folder) {
    // Names are UTF-8, whatever the system's own code page.
    const auto name = std::filesystem::u8path(layout.name);
    if (layout.singleFile) {
        WriteFile(folder / name, layout.files.at(0).content);
        return;
    }
    for (const auto& f : layout.files)
        WriteFile(folder / name / std::filesystem::u8path(f.path), f.content);
}

}  // namespace quarvel::testing
