#include "torrent/Bencode.h"

#include <limits>

namespace quarvel::bencode {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The common case of ReadDigits, inline: one to eighteen digits (no overflow possible), no
// leading zero, more bytes after them. False for anything else, which ReadDigits then judges.
inline bool PlainDigits(std::string_view b, std::size_t at, int64_t& value, std::size_t& end) {
    std::size_t i = at;
    uint64_t v = 0;
    while (i < b.size() && IsDigit(b[i])) v = v * 10 + static_cast<uint64_t>(b[i++] - '0');
    const std::size_t count = i - at;
    if (count == 0 || count > 18 || i == b.size() || (b[at] == '0' && count > 1)) return false;
    value = static_cast<int64_t>(v);
    end = i;
    return true;
}

// Reads the digits from at up to the first non-digit into value, the one spelling of a number:
// no leading zero, at least one digit, within int64. Returns the position after them.
std::optional<std::size_t> ReadDigits(std::string_view b, std::size_t at, int64_t& value,
                                      std::optional<Fault>& fault, const char* what) {
    const std::size_t start = at;
    std::size_t end = at;
    while (end < b.size() && IsDigit(b[end])) ++end;
    value = 0;
    if (end - start <= 18) {
        // Eighteen digits cannot overflow: lengths and sizes are all this.
        for (; at < end; ++at) value = value * 10 + (b[at] - '0');
    } else {
        for (; at < end; ++at) {
            const int digit = b[at] - '0';
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
                fault = Fault{std::string(what) + " is too large", start};
                return std::nullopt;
            }
            value = value * 10 + digit;
        }
    }
    if (at == b.size()) {
        fault = Fault{"it ends too soon", at};
        return std::nullopt;
    }
    if (at == start) {
        fault = Fault{std::string(what) + " has no digits", start};
        return std::nullopt;
    }
    if (b[start] == '0' && at - start > 1) {
        fault = Fault{std::string(what) + " has a leading zero", start};
        return std::nullopt;
    }
    return at;
}

// The end of the string whose length starts at at (checked bytes).
std::size_t StringEnd(std::string_view b, std::size_t at) {
    // For "4:spam" at 0 the length is 4 and the colon is at 1, so the end is 1 + 1 + 4 = 6.
    std::size_t length = 0;
    while (b[at] != ':') length = length * 10 + static_cast<std::size_t>(b[at++] - '0');
    return at + 1 + length;
}

// The position after the 'e' that ends the number starting at at (checked bytes): numbers are
// short, so a plain loop beats a call.
std::size_t IntegerEnd(std::string_view b, std::size_t at) {
    while (b[at] != 'e') ++at;
    return at + 1;
}

}  // namespace

// Without recursion.
std::size_t ValueEnd(std::string_view b, std::size_t at) {
    std::size_t open = 0;
    do {
        const char c = b[at];
        if (c == 'l' || c == 'd') {
            ++open;
            ++at;
        } else if (c == 'e') {
            --open;
            ++at;
        } else if (c == 'i') {
            at = IntegerEnd(b, at);
        } else {
            at = StringEnd(b, at);
        }
    } while (open > 0);
    return at;
}

std::optional<Fault> Check(std::string_view b) {
    std::optional<Fault> fault;
    // The innermost open container, in locals: whether it is a dictionary and, if so, whether a
    // key comes next; the ones around it are saved in place (at most kMaxDepth).
    struct Open {
        bool dictionary;
        bool keyNext;
    };
    Open outer[kMaxDepth];
    std::size_t depth = 0;
    bool dictionary = false, keyNext = false;
    std::size_t at = 0;
    for (;;) {
        if (at >= b.size()) return Fault{"it ends too soon", at};
        const char c = b[at];
        if (IsDigit(c)) {
            // A text, the commonest value by far, its length most often one or two digits.
            int64_t length = 0;
            std::optional<std::size_t> colon;
            std::size_t plain = 0;
            if (at + 1 < b.size() && b[at + 1] == ':') {
                length = c - '0';
                colon = at + 1;
            } else if (at + 2 < b.size() && c != '0' && IsDigit(b[at + 1]) && b[at + 2] == ':') {
                length = (c - '0') * 10 + (b[at + 1] - '0');
                colon = at + 2;
            } else if (PlainDigits(b, at, length, plain)) {
                colon = plain;
            } else if (!(colon = ReadDigits(b, at, length, fault, "a text length"))) {
                return fault;
            }
            if (b[*colon] != ':') return Fault{"a text length does not end with a colon", *colon};
            if (static_cast<uint64_t>(length) > b.size() - *colon - 1)
                return Fault{"a text runs past the end", at};
            at = *colon + 1 + static_cast<std::size_t>(length);
        } else if (c == 'e' && depth > 0) {
            if (dictionary && !keyNext) return Fault{"a dictionary key has no value", at};
            --depth;
            dictionary = outer[depth].dictionary;
            keyNext = outer[depth].keyNext;
            ++at;
        } else if (dictionary && keyNext) {
            return Fault{"a dictionary key is not a text", at};
        } else if (c == 'l' || c == 'd') {
            if (depth >= static_cast<std::size_t>(kMaxDepth))
                return Fault{"it nests deeper than " + std::to_string(kMaxDepth) + " levels", at};
            outer[depth++] = {dictionary, keyNext};
            dictionary = c == 'd';
            keyNext = true;
            ++at;
            continue;
        } else if (c == 'i') {
            std::size_t digits = at + 1;
            const bool negative = digits < b.size() && b[digits] == '-';
            if (negative) ++digits;
            int64_t value = 0;
            std::optional<std::size_t> end;
            std::size_t plain = 0;
            if (digits + 1 < b.size() && IsDigit(b[digits]) && b[digits + 1] == 'e') {
                value = b[digits] - '0';
                end = digits + 1;
            } else if (PlainDigits(b, digits, value, plain)) {
                end = plain;
            } else if (!(end = ReadDigits(b, digits, value, fault, "a number"))) {
                return fault;
            }
            if (b[*end] != 'e') return Fault{"a number does not end with e", *end};
            if (negative && value == 0) return Fault{"a number is minus zero", at};
            at = *end + 1;
        } else {
            return Fault{"it holds a byte that starts no value", at};
        }
        // A value is complete: the outermost one ends the data; in a dictionary a key and its
        // value take turns.
        if (depth == 0) break;
        if (dictionary) keyNext = !keyNext;
    }
    if (at != b.size()) return Fault{"bytes follow the end of its data", at};
    return std::nullopt;
}

Kind Value::kind() const {
    // Needs at least one byte. In checked data what starts with none of these letters starts with
    // a digit, and so is a text.
    switch (bytes[0]) {
        case 'i':
            return Kind::Integer;
        case 'l':
            return Kind::List;
        case 'd':
            return Kind::Dictionary;
        default:
            return Kind::String;
    }
}

int64_t Value::Integer() const {
    std::size_t at = 1;
    const bool negative = bytes[at] == '-';
    if (negative) ++at;
    int64_t value = 0;
    // Adds up the magnitude and negates it at the end; Check has kept the magnitude within int64,
    // so neither step overflows.
    for (; bytes[at] != 'e'; ++at) value = value * 10 + (bytes[at] - '0');
    return negative ? -value : value;
}

std::string_view Value::String() const {
    std::size_t colon = 0;
    while (bytes[colon] != ':') ++colon;
    return bytes.substr(colon + 1);
}

Value First(std::string_view bytes) {
    return Value{bytes.substr(0, ValueEnd(bytes, 0))};
}

std::vector<Value> Items(Value list) {
    std::vector<Value> items;
    Items(list, items);
    return items;
}

void Items(Value list, std::vector<Value>& items) {
    // Clearing a vector keeps its capacity, which is what lets a caller reuse it from list to
    // list.
    items.clear();
    std::size_t at = 1;
    while (list.bytes[at] != 'e') {
        const std::size_t end = ValueEnd(list.bytes, at);
        items.push_back(Value{list.bytes.substr(at, end - at)});
        at = end;
    }
}

std::vector<Entry> Entries(Value dictionary) {
    std::vector<Entry> entries;
    Entries(dictionary, entries);
    return entries;
}

void Entries(Value dictionary, std::vector<Entry>& entries) {
    entries.clear();
    ForEachEntry(dictionary.bytes, 0, [&](std::string_view key, Value value) {
        entries.push_back(Entry{key, value});
    });
}

std::optional<Value> Find(const std::vector<Entry>& entries, std::string_view key) {
    // Searching from the back makes the last of several equal keys win.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->key == key) return e->value;
    }
    return std::nullopt;
}

namespace {

// Walks the value at at (checked bytes) to its end, clearing canonical at the first dictionary
// key not after the one before it; stops there when the end is not wanted.
std::size_t Walk(std::string_view b, std::size_t at, bool& canonical, bool wantEnd) {
    // The innermost open container in locals (as in Check), with its last key, compared with
    // the next; the ones around it saved in place (checked bytes nest at most kMaxDepth deep).
    struct Open {
        bool dictionary;
        bool keyNext;
        bool hasLastKey;
        std::string_view lastKey;
    };
    Open outer[kMaxDepth];
    Open inner{false, false, false, {}};
    std::size_t depth = 0;
    do {
        const char c = b[at];
        if (inner.dictionary && inner.keyNext) {
            // A key (a text; a dictionary's 'e' comes where a key would).
            if (c == 'e') {
                inner = outer[--depth];
                ++at;
            } else {
                std::string_view key;
                const std::size_t end = KeyEnd(b, at, key);
                if (canonical && inner.hasLastKey && !Before(inner.lastKey, key)) {
                    canonical = false;
                    if (!wantEnd) return at;
                }
                inner.hasLastKey = true;
                inner.lastKey = key;
                at = end;
            }
        } else if (IsDigit(c)) {
            at = StringEnd(b, at);
        } else if (c == 'e') {
            inner = outer[--depth];
            ++at;
        } else if (c == 'l' || c == 'd') {
            outer[depth++] = inner;
            inner = {c == 'd', true, false, {}};
            ++at;
            continue;
        } else {
            at = IntegerEnd(b, at);
        }
        if (depth > 0 && inner.dictionary) inner.keyNext = !inner.keyNext;
    } while (depth > 0);
    return at;
}

}  // namespace

bool Before(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

bool Canonical(Value value) {
    bool canonical = true;
    Walk(value.bytes, 0, canonical, false);
    return canonical;
}

std::size_t CanonicalEnd(std::string_view bytes, std::size_t at, bool& canonical) {
    return Walk(bytes, at, canonical, true);
}

}  // namespace quarvel::bencode
