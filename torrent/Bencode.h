#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bencode, the encoding of a metainfo file, read strictly: Check accepts exactly one value in
// its one canonical spelling of numbers and lengths, and nothing after it. Everything else here
// reads bytes that Check has accepted, without copying them.
namespace quarvel::bencode {

// Containers inside one another, the outermost counted. A v1 torrent needs 5; a hybrid torrent's
// file tree one more for each folder of a path. The tool itself stops at about 50.
inline constexpr int kMaxDepth = 64;

struct Fault {
    std::string reason;  // a phrase: "a number has a leading zero"
    std::size_t offset = 0;
};

// Nothing when bytes are one well-formed value; otherwise the first fault. Linear in the size
// of bytes, with memory bounded by kMaxDepth.
std::optional<Fault> Check(std::string_view bytes);

enum class Kind { Integer, String, List, Dictionary };

// One value: its whole encoding.
struct Value {
    std::string_view bytes;
    Kind kind() const;
    int64_t Integer() const;          // kind() == Integer
    std::string_view String() const;  // kind() == String: the text's own bytes
};

// The value that starts at the beginning of bytes (checked).
Value First(std::string_view bytes);

// A list's items, in order; the second form fills items, whose room is reused.
std::vector<Value> Items(Value list);
void Items(Value list, std::vector<Value>& items);

struct Entry {
    std::string_view key;
    Value value;
};
// A dictionary's entries, in the order they are written; the second form fills entries.
std::vector<Entry> Entries(Value dictionary);
void Entries(Value dictionary, std::vector<Entry>& entries);

// The position after the value that starts at at in checked bytes.
std::size_t ValueEnd(std::string_view bytes, std::size_t at);
// The position after the dictionary key (a text) that starts at at in checked bytes; the key's
// own bytes into key. Inline: it runs for every key and path part of a torrent.
inline std::size_t KeyEnd(std::string_view bytes, std::size_t at, std::string_view& key) {
    std::size_t length = 0;
    while (bytes[at] != ':') length = length * 10 + static_cast<std::size_t>(bytes[at++] - '0');
    key = std::string_view(bytes.data() + at + 1, length);
    return at + 1 + length;
}

// Calls onEntry(key, value) for each entry of the dictionary that starts at at in checked bytes,
// in the order they are written, and returns the position after it: a dictionary read in one
// pass, where Value would need its end first.
template <typename OnEntry>
std::size_t ForEachEntry(std::string_view bytes, std::size_t at, OnEntry&& onEntry) {
    ++at;
    while (bytes[at] != 'e') {
        std::string_view key;
        const std::size_t valueAt = KeyEnd(bytes, at, key);
        at = ValueEnd(bytes, valueAt);
        onEntry(key, Value{bytes.substr(valueAt, at - valueAt)});
    }
    return at + 1;
}
// The value of a key; the last one where a key is written twice, as the download tool reads it.
std::optional<Value> Find(const std::vector<Entry>& entries, std::string_view key);

// Whether every dictionary within value (itself included) writes its keys once each, in
// ascending byte order: the only spelling whose bytes another reader would encode again
// unchanged.
bool Canonical(Value value);

// The position after the value that starts at at in checked bytes, canonical cleared where a
// dictionary within it (itself included) is not written canonically: both in one pass.
std::size_t CanonicalEnd(std::string_view bytes, std::size_t at, bool& canonical);

// Whether dictionary key a comes before b: byte order, as unsigned bytes.
bool Before(std::string_view a, std::string_view b);

}  // namespace quarvel::bencode
