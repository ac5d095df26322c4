#include "torrent/Metainfo.h"

#include <cstring>

#include "torrent/Bencode.h"

namespace quarvel {

char* PathParts::Write(char* to, std::string_view part) {
    char digits[24];
    char* d = digits + sizeof digits;
    std::size_t length = part.size();
    do {
        *--d = static_cast<char>('0' + length % 10);
        length /= 10;
    } while (length > 0);
    while (d < digits + sizeof digits) *to++ = *d++;
    *to++ = ':';
    if (!part.empty()) std::memcpy(to, part.data(), part.size());
    return to + part.size();
}

void PathParts::push_back(std::string_view part) {
    // A text of its own, holding this path alone and at its end, before it grows.
    if (!text_ || text_.use_count() > 1 || offset_ + size_ != text_->size()) {
        auto own = std::make_shared<std::string>(Bytes());
        text_ = std::move(own);
        offset_ = 0;
    }
    const std::size_t at = text_->size();
    text_->resize(at + Room(part.size()));
    Write(text_->data() + at, part);
    size_ = static_cast<uint32_t>(text_->size() - offset_);
}

PathParts PathParts::In(const std::shared_ptr<std::string>& text, const std::string_view* parts,
                        std::size_t count) {
    std::size_t room = 0;
    for (std::size_t i = 0; i < count; ++i) room += Room(parts[i].size());
    PathParts path;
    path.text_ = text;
    path.offset_ = static_cast<uint32_t>(text->size());
    path.size_ = static_cast<uint32_t>(room);
    text->resize(text->size() + room);
    char* to = text->data() + path.offset_;
    for (std::size_t i = 0; i < count; ++i) to = Write(to, parts[i]);
    return path;
}

PathParts PathParts::Encoded(const std::shared_ptr<std::string>& text, std::string_view parts) {
    PathParts path;
    path.text_ = text;
    path.offset_ = static_cast<uint32_t>(text->size());
    path.size_ = static_cast<uint32_t>(parts.size());
    text->append(parts);
    return path;
}

std::size_t PathParts::size() const {
    return static_cast<std::size_t>(std::distance(begin(), end()));
}

std::string_view PathParts::back() const {
    std::string_view last;
    for (std::string_view part : *this) last = part;
    return last;
}

bool PathParts::operator==(const std::vector<std::string>& parts) const {
    auto at = begin();
    for (const std::string& part : parts) {
        if (at == end() || *at != part) return false;
        ++at;
    }
    return at == end();
}

namespace {

using bencode::Entry;
using bencode::Kind;
using bencode::Value;

// A missing key and a value of another kind look the same to the caller; code that must tell them
// apart calls bencode::Find itself.
std::optional<Value> FindKind(const std::vector<Entry>& entries, std::string_view key, Kind kind) {
    std::optional<Value> v = bencode::Find(entries, key);
    if (v && v->kind() == kind) return v;
    return std::nullopt;
}

// The "x.utf-8" key where the torrent has one, as the tool prefers it.
std::optional<Value> FindPreferringUtf8(const std::vector<Entry>& entries, const std::string& key,
                                        Kind kind) {
    const std::string utf8 = key + ".utf-8";
    // The mere presence of the ".utf-8" key decides. If its value is of the wrong kind the answer
    // is nothing, not the plain key's value.
    if (bencode::Find(entries, utf8)) return FindKind(entries, utf8, kind);
    return FindKind(entries, key, kind);
}

// A missing attribute, or one that is not a text, gives an empty string, which marks nothing.
std::string Attr(const std::vector<Entry>& entries) {
    std::optional<Value> attr = FindKind(entries, "attr", Kind::String);
    return attr ? std::string(attr->String()) : std::string();
}

// A "files" list read as the info dictionary is read, in the same pass: each file's dictionary
// read once, its keys looked up as they come (the last of a key written twice, as Find has it),
// whether it is written canonically checked on the way. A torrent may list 100,000 files.
struct FileList {
    std::vector<MetainfoFile> files;
    int64_t totalLength = 0;
    std::string fault;                    // the first file's fault, as ReadFiles reports it
    std::vector<std::string_view> parts;  // the file being read: its path's parts
    // The text the files' paths share.
    std::shared_ptr<std::string> pathText = std::make_shared<std::string>();
};

// Reads a file dictionary written "d6:lengthi…e4:pathl…ee" (as nearly every one is) at at: its
// length, its path's parts as the list writes them (see PathParts::Encoded); the position after
// it, or 0 for any other.
std::size_t ReadPlainFile(std::string_view b, std::size_t at, int64_t& length,
                          std::string_view& parts) {
    constexpr std::string_view kLength = "d6:lengthi", kPath = "e4:pathl";
    if (b.substr(at, kLength.size()) != kLength) return 0;
    std::size_t p = at + kLength.size();
    // Checked bytes: digits within int64 up to the 'e'; a negative length is read as any other.
    if (b[p] == '-') return 0;
    uint64_t value = 0;
    for (; b[p] != 'e'; ++p) value = value * 10 + static_cast<uint64_t>(b[p] - '0');
    if (b.substr(p, kPath.size()) != kPath) return 0;
    const std::size_t first = p + kPath.size();
    for (p = first; b[p] >= '0' && b[p] <= '9';) {
        std::string_view part;
        p = bencode::KeyEnd(b, p, part);
    }
    if (b[p] != 'e' || b[p + 1] != 'e') return 0;
    parts = b.substr(first, p - first);
    length = static_cast<int64_t>(value);
    return p + 2;
}

// Reads the file dictionary at at; returns the position after it and adds the file to list,
// or sets list.fault.
std::size_t ReadFile(std::string_view b, std::size_t at, FileList& list, bool& canonical) {
    auto which = [&] { return "file " + std::to_string(list.files.size() + 1); };
    std::vector<std::string_view>& parts = list.parts;
    int64_t length = 0;
    std::string_view encoded;
    std::size_t end = ReadPlainFile(b, at, length, encoded);
    if (end != 0) {
        if (length > INT64_MAX - list.totalLength)
            return list.fault = "its files are longer than any disk", end;
        if (encoded.empty()) return list.fault = which() + " has an empty path", end;
        MetainfoFile& file = list.files.emplace_back();
        file.path = PathParts::Encoded(list.pathText, encoded);
        file.length = length;
        list.totalLength += length;
        return end;
    }
    // Entry by entry, each key's last value kept, the spelling checked on the way.
    std::string attrText;
    std::optional<Value> lengthValue, path, pathUtf8, attr;
    std::string_view lastKey;
    bool first = true;
    for (end = at + 1; b[end] != 'e';) {
        std::string_view key;
        const std::size_t valueAt = bencode::KeyEnd(b, end, key);
        if (!first && !bencode::Before(lastKey, key)) canonical = false;
        first = false;
        lastKey = key;
        end = bencode::CanonicalEnd(b, valueAt, canonical);
        const Value value{b.substr(valueAt, end - valueAt)};
        if (key == "length")
            lengthValue = value;
        else if (key == "path")
            path = value;
        else if (key == "path.utf-8")
            pathUtf8 = value;
        else if (key == "attr")
            attr = value;
    }
    ++end;
    if (!lengthValue || lengthValue->kind() != Kind::Integer)
        return list.fault = which() + " has no length", end;
    length = lengthValue->Integer();
    if (length < 0) return list.fault = which() + " has a negative length", end;
    if (length > INT64_MAX - list.totalLength)
        return list.fault = "its files are longer than any disk", end;
    // "path.utf-8" where the file has one, as the tool prefers it.
    if (pathUtf8) path = pathUtf8;
    if (!path || path->kind() != Kind::List) return list.fault = which() + " has no path", end;
    if (attr && attr->kind() == Kind::String) attrText = attr->String();
    parts.clear();
    const std::string_view list_ = path->bytes;
    for (std::size_t part = 1; list_[part] != 'e';) {
        if (Value{list_.substr(part)}.kind() != Kind::String)
            return list.fault = which() + " has a path part that is not a text", end;
        std::string_view text;
        part = bencode::KeyEnd(list_, part, text);
        parts.push_back(text);
    }
    if (parts.empty()) return list.fault = which() + " has an empty path", end;
    MetainfoFile& file = list.files.emplace_back();
    file.path = PathParts::In(list.pathText, parts.data(), parts.size());
    file.length = length;
    file.attr = std::move(attrText);
    list.totalLength += length;
    return end;
}

// Reads the "files" list at at; returns the position after it.
std::size_t ReadFileList(std::string_view b, std::size_t at, FileList& list, bool& canonical) {
    // The paths are fewer bytes than the rest of the file: room enough, given back below.
    list.pathText->reserve(b.size() - at);
    for (++at; b[at] != 'e';) {
        if (!list.fault.empty()) {
            at = bencode::CanonicalEnd(b, at, canonical);
        } else if (b[at] != 'd') {
            list.fault = "file " + std::to_string(list.files.size() + 1) + " is not a dictionary";
            at = bencode::CanonicalEnd(b, at, canonical);
        } else {
            at = ReadFile(b, at, list, canonical);
        }
    }
    ++at;
    list.files.shrink_to_fit();
    list.pathText->shrink_to_fit();
    return at;
}

// The v1 file list: the "files" list (read already, as files), or the single file the name is.
bool ReadFiles(const std::vector<Entry>& info, FileList& list, Metainfo& m, std::string& fault) {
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
    // The last "files" is the one read.
    if (!list.fault.empty()) return fault = list.fault, false;
    m.files = std::move(list.files);
    m.totalLength = list.totalLength;
    int64_t offset = 0;
    for (std::size_t i = 0; i + 1 < m.files.size(); ++i) {
        MetainfoFile& file = m.files[i];
        offset += file.length;
        // The name last: finding a path's last part walks its parts.
        file.namedPadding = file.length > 0 && file.length < m.pieceLength &&
                            offset % m.pieceLength == 0 &&
                            file.path.back().starts_with("_____padding_file_");
    }
    return true;
}

// Reads the info dictionary at at, in one pass: its entries, whether it is written canonically,
// its files list; returns the position after it.
std::size_t ReadInfo(std::string_view b, std::size_t at, std::vector<Entry>& info, FileList& list,
                     bool& canonical) {
    info.clear();
    list = FileList{};
    canonical = true;
    std::string_view lastKey;
    for (++at; b[at] != 'e';) {
        std::string_view key;
        const std::size_t valueAt = bencode::KeyEnd(b, at, key);
        if (!info.empty() && !bencode::Before(lastKey, key)) canonical = false;
        lastKey = key;
        if (key == "files" && b[valueAt] == 'l') {
            list = FileList{};
            at = ReadFileList(b, valueAt, list, canonical);
        } else {
            at = bencode::CanonicalEnd(b, valueAt, canonical);
        }
        info.push_back(Entry{key, Value{b.substr(valueAt, at - valueAt)}});
    }
    return at + 1;
}

}  // namespace

MetainfoRead ReadMetainfo(std::string_view bytes, InfoHashing hashing) {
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
    // Check accepted exactly one value, the whole of bytes.
    const Value root{bytes};
    if (root.kind() != Kind::Dictionary) {
        read.fault = "it is not a dictionary";
        return read;
    }
    // The top entries; an info dictionary's own entries, spelling and files are read in the one
    // pass that finds where it ends (it is nearly all of the file), the last one's kept.
    std::vector<Entry> top, info;
    FileList fileList;
    bool infoCanonical = true;
    for (std::size_t at = 1; bytes[at] != 'e';) {
        std::string_view key;
        const std::size_t valueAt = bencode::KeyEnd(bytes, at, key);
        at = key == "info" && bytes[valueAt] == 'd'
                 ? ReadInfo(bytes, valueAt, info, fileList, infoCanonical)
                 : bencode::ValueEnd(bytes, valueAt);
        top.push_back(Entry{key, Value{bytes.substr(valueAt, at - valueAt)}});
    }
    std::optional<Value> infoValue = FindKind(top, "info", Kind::Dictionary);
    if (!infoValue) {
        read.fault = "it has no info dictionary";
        return read;
    }
    Metainfo m;
    m.infoCanonical = infoCanonical;
    if (hashing == InfoHashing::Always) m.infoBytes = std::string(infoValue->bytes);
    if (hashing == InfoHashing::Always || !infoCanonical) m.infoHash = Sha1(infoValue->bytes);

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
    if (!ReadFiles(info, fileList, m, read.fault)) return read;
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

Sha1Digest InfoHashOf(const Metainfo& info) {
    return info.infoHash ? *info.infoHash : Sha1(info.infoBytes);
}

std::u16string HexDigest(const Sha1Digest& digest) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    for (uint8_t byte : digest) {
        // The high half goes first, so the byte 0A is written "0a" and every byte takes two
        // digits.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace quarvel
