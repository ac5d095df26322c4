#include "torrent/Metainfo.h"

#include "torrent/Bencode.h"

namespace quarvel {

namespace {

using bencode::Entry;
using bencode::Kind;
using bencode::Value;

std::optional<Value> FindKind(const std::vector<Entry>& entries, std::string_view key, Kind kind) {
    std::optional<Value> v = bencode::Find(entries, key);
    if (v && v->kind() == kind) return v;
    return std::nullopt;
}

// The "x.utf-8" key where the torrent has one, as the tool prefers it.
std::optional<Value> FindPreferringUtf8(const std::vector<Entry>& entries, const std::string& key,
                                        Kind kind) {
    const std::string utf8 = key + ".utf-8";
    if (bencode::Find(entries, utf8)) return FindKind(entries, utf8, kind);
    return FindKind(entries, key, kind);
}

std::string Attr(const std::vector<Entry>& entries) {
    std::optional<Value> attr = FindKind(entries, "attr", Kind::String);
    return attr ? std::string(attr->String()) : std::string();
}

// The v1 file list: the "files" list, or the single file the name is.
bool ReadFiles(const std::vector<Entry>& info, Metainfo& m, std::string& fault) {
    std::optional<Value> files = bencode::Find(info, "files");
    if (!files) {
        std::optional<Value> length = FindKind(info, "length", Kind::Integer);
        if (!length) return fault = "it gives neither files nor a length", false;
        if (length->Integer() < 0) return fault = "its length is negative", false;
        m.singleFile = true;
        m.files.push_back({{}, length->Integer(), Attr(info)});
        m.totalLength = length->Integer();
        return true;
    }
    if (files->kind() != Kind::List) return fault = "its files are not a list", false;
    const std::vector<Value> items = bencode::Items(*files);
    m.files.reserve(items.size());
    // Reused from file to file: a torrent may list 100,000.
    std::vector<Entry> entries;
    std::vector<Value> parts;
    for (const Value& item : items) {
        auto which = [&] { return "file " + std::to_string(m.files.size() + 1); };
        if (item.kind() != Kind::Dictionary) return fault = which() + " is not a dictionary", false;
        bencode::Entries(item, entries);
        std::optional<Value> length = FindKind(entries, "length", Kind::Integer);
        if (!length) return fault = which() + " has no length", false;
        if (length->Integer() < 0) return fault = which() + " has a negative length", false;
        if (length->Integer() > INT64_MAX - m.totalLength)
            return fault = "its files are longer than any disk", false;
        std::optional<Value> path = FindPreferringUtf8(entries, "path", Kind::List);
        if (!path) return fault = which() + " has no path", false;
        MetainfoFile file{{}, length->Integer(), Attr(entries)};
        bencode::Items(*path, parts);
        file.path.reserve(parts.size());
        for (const Value& part : parts) {
            if (part.kind() != Kind::String)
                return fault = which() + " has a path part that is not a text", false;
            file.path.emplace_back(part.String());
        }
        if (file.path.empty()) return fault = which() + " has an empty path", false;
        m.totalLength += file.length;
        m.files.push_back(std::move(file));
    }
    int64_t offset = 0;
    for (std::size_t i = 0; i + 1 < m.files.size(); ++i) {
        MetainfoFile& file = m.files[i];
        offset += file.length;
        file.namedPadding = file.path.back().starts_with("_____padding_file_") &&
                            file.length > 0 && file.length < m.pieceLength &&
                            offset % m.pieceLength == 0;
    }
    return true;
}

}  // namespace

MetainfoRead ReadMetainfo(std::string_view bytes) {
    MetainfoRead read;
    if (bytes.size() > kMaxTorrentBytes) {
        read.tooLarge = true;
        read.fault = "it is larger than " + std::to_string(kMaxTorrentBytes >> 20) + " MB";
        return read;
    }
    if (std::optional<bencode::Fault> fault = bencode::Check(bytes)) {
        read.fault = fault->reason + " (at byte " + std::to_string(fault->offset) + ")";
        return read;
    }
    const Value root = bencode::First(bytes);
    if (root.kind() != Kind::Dictionary) {
        read.fault = "it is not a dictionary";
        return read;
    }
    const std::vector<Entry> top = bencode::Entries(root);
    std::optional<Value> infoValue = FindKind(top, "info", Kind::Dictionary);
    if (!infoValue) {
        read.fault = "it has no info dictionary";
        return read;
    }
    Metainfo m;
    m.infoBytes = std::string(infoValue->bytes);
    m.infoHash = Sha1(m.infoBytes);
    m.infoCanonical = bencode::Canonical(*infoValue);
    const std::vector<Entry> info = bencode::Entries(*infoValue);

    if (std::optional<Value> version = FindKind(info, "meta version", Kind::Integer))
        m.metaVersion = version->Integer();
    std::optional<Value> pieces = bencode::Find(info, "pieces");
    m.hasV1Pieces = pieces.has_value();
    std::optional<Value> pieceLength = FindKind(info, "piece length", Kind::Integer);
    if (!pieceLength || pieceLength->Integer() <= 0) {
        read.fault = "its piece length is missing or not positive";
        return read;
    }
    m.pieceLength = pieceLength->Integer();
    if (std::optional<Value> name = FindPreferringUtf8(info, "name", Kind::String))
        m.name = name->String();
    else
        m.nameless = true;
    if (std::optional<Value> urls = bencode::Find(top, "url-list")) {
        if (urls->kind() == Kind::String) {
            m.webSeeds.emplace_back(urls->String());
        } else if (urls->kind() == Kind::List) {
            for (const Value& url : bencode::Items(*urls))
                if (url.kind() == Kind::String) m.webSeeds.emplace_back(url.String());
        }
    }
    // Unlike the name and paths, a "comment.utf-8" that is no text gives way to "comment".
    std::optional<Value> comment = FindKind(top, "comment.utf-8", Kind::String);
    if (!comment) comment = FindKind(top, "comment", Kind::String);
    if (comment) m.comment = std::string(comment->String());
    if (std::optional<Value> creator = FindKind(top, "created by", Kind::String))
        m.createdBy = std::string(creator->String());
    if (std::optional<Value> date = FindKind(top, "creation date", Kind::Integer))
        m.creationDate = date->Integer();
    if (m.V2Only()) {
        // What a v1 reader needs is not there; the caller says so.
        read.info = std::move(m);
        return read;
    }
    if (!pieces || pieces->kind() != Kind::String) {
        read.fault = "its pieces are missing or not a text";
        return read;
    }
    if (pieces->String().size() % 20 != 0) {
        read.fault = "its pieces are not a whole number of hashes";
        return read;
    }
    m.pieceCount = static_cast<int64_t>(pieces->String().size() / 20);
    if (!ReadFiles(info, m, read.fault)) return read;
    // As many hashes as pieces of this length cover the content, no more and no fewer.
    const int64_t needed =
        m.totalLength / m.pieceLength + (m.totalLength % m.pieceLength != 0 ? 1 : 0);
    if (needed != m.pieceCount) {
        read.fault = "its number of pieces does not fit its length";
        return read;
    }
    read.info = std::move(m);
    return read;
}

std::u16string HexDigest(const Sha1Digest& digest) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace quarvel
