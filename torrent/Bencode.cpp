/*
 * Checks bencoded bytes once and then reads them through views, without building a tree. Check
 * walks the data with a stack of its own and is the only reader here that guards against bad
 * input; the others index, search and add up lengths on the strength of its approval, so it has to
 * run first. A value is just the span of its encoding, and a container's children are found by
 * measuring one value after another. The views point into the caller's buffer, which must outlive
 * them.
 */
#include "torrent/Bencode.h"

#include <limits>

namespace quarvel::bencode {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits from at up to the first non-digit into value, the one spelling of a number:
// no leading zero, at least one digit, within int64. Returns the position after them.
std::optional<std::size_t> ReadDigits(std::string_view b, std::size_t at, int64_t& value,
                                      std::optional<Fault>& fault, const char* what) {
    // Kept so that a fault names where the number begins, and so that the number of digits read
    // can be told from at.
    const std::size_t start = at;
    value = 0;
    while (at < b.size() && IsDigit(b[at])) {
        const int digit = b[at] - '0';
        // Tests before multiplying, so value cannot overflow. With 922337203685477580 read so far,
        // a next digit 7 passes and 8 is refused. The sign is not seen here, so the lowest int64,
        // whose magnitude is one more than the highest, is refused as well.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            fault = Fault{std::string(what) + " is too large", start};
            return std::nullopt;
        }
        value = value * 10 + digit;
        ++at;
    }
    // Stands before the other checks so that a returned position lies inside b; Check reads the
    // byte there without testing the bounds again.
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

// The end of the value that starts at at (checked bytes), without recursion.
std::size_t ValueEnd(std::string_view b, std::size_t at) {
    // Counts the containers entered and not yet closed. A number or text leaves it at 0 and ends
    // the loop after one pass; "li1ee" raises it to 1, steps over "i1e" and drops back to 0 at the
    // last e, giving 5.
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
            // An integer holds only digits and perhaps a minus sign, so the first e is its end.
            at = b.find('e', at) + 1;
        } else {
            at = StringEnd(b, at);
        }
    } while (open > 0);
    return at;
}

}  // namespace

// Each pass handles one token: an opening byte, a closing e, a number or a text. The nesting is
// kept in a vector, so deep input costs a few bytes a level instead of call stack.
std::optional<Fault> Check(std::string_view b) {
    std::optional<Fault> fault;
    // The open containers; in a dictionary, whether a key comes next.
    struct Open {
        bool dictionary;
        bool keyNext;
    };
    std::vector<Open> open;
    std::size_t at = 0;
    for (;;) {
        if (at >= b.size()) return Fault{"it ends too soon", at};
        const char c = b[at];
        // Read before the token is handled, since closing a container changes which one is at the
        // back.
        const bool keyNext = !open.empty() && open.back().dictionary && open.back().keyNext;
        if (c == 'e' && !open.empty()) {
            // In "d1:ae" the key has been read and its value is due, so the closing e comes too
            // early. An e with nothing open passes by this branch and ends as a byte that starts
            // no value.
            if (open.back().dictionary && !keyNext)
                return Fault{"a dictionary key has no value", at};
            open.pop_back();
            ++at;
        } else if (keyNext && !IsDigit(c)) {
            return Fault{"a dictionary key is not a text", at};
        } else if (c == 'l' || c == 'd') {
            // Tested before the push: with 64 containers open, the opening of a 65th is the fault.
            if (open.size() >= static_cast<std::size_t>(kMaxDepth))
                return Fault{"it nests deeper than " + std::to_string(kMaxDepth) + " levels", at};
            // A dictionary starts by waiting for a key. Lists get the same flag, but it is read
            // only together with dictionary.
            open.push_back({c == 'd', true});
            ++at;
            // An opened container is not yet a complete value, so it skips the turn-taking below;
            // its parent's turn changes when the closing e arrives.
            continue;
        } else if (c == 'i') {
            std::size_t digits = at + 1;
            const bool negative = digits < b.size() && b[digits] == '-';
            if (negative) ++digits;
            int64_t value = 0;
            std::optional<std::size_t> end = ReadDigits(b, digits, value, fault, "a number");
            if (!end) return fault;
            if (b[*end] != 'e') return Fault{"a number does not end with e", *end};
            // The digits alone read as a valid 0, so the sign has to be looked at here to keep one
            // spelling of zero.
            if (negative && value == 0) return Fault{"a number is minus zero", at};
            at = *end + 1;
        } else if (IsDigit(c)) {
            int64_t length = 0;
            std::optional<std::size_t> colon = ReadDigits(b, at, length, fault, "a text length");
            if (!colon) return fault;
            if (b[*colon] != ':') return Fault{"a text length does not end with a colon", *colon};
            // Compared with the bytes left after the colon rather than added to the position, so a
            // huge length cannot overflow. The colon lies inside b, so the subtraction cannot
            // wrap.
            if (static_cast<uint64_t>(length) > b.size() - *colon - 1)
                return Fault{"a text runs past the end", at};
            at = *colon + 1 + static_cast<std::size_t>(length);
        } else {
            return Fault{"it holds a byte that starts no value", at};
        }
        // A value is complete: the outermost one ends the data; in a dictionary a key and its
        // value take turns.
        if (open.empty()) break;
        if (open.back().dictionary) open.back().keyNext = !open.back().keyNext;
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
    // Only the length's digits come before the first colon, so colons within the text do no harm.
    // The text runs to the end because bytes holds this one value and nothing more.
    const std::size_t colon = bytes.find(':');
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
    std::size_t at = 1;
    while (dictionary.bytes[at] != 'e') {
        // Keys are texts in checked data, so the simpler StringEnd is enough; the value starts
        // right where the key ends.
        const std::size_t keyEnd = StringEnd(dictionary.bytes, at);
        const std::size_t valueEnd = ValueEnd(dictionary.bytes, keyEnd);
        entries.push_back(Entry{Value{dictionary.bytes.substr(at, keyEnd - at)}.String(),
                                Value{dictionary.bytes.substr(keyEnd, valueEnd - keyEnd)}});
        at = valueEnd;
    }
}

std::optional<Value> Find(const std::vector<Entry>& entries, std::string_view key) {
    // Searching from the back makes the last of several equal keys win.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->key == key) return e->value;
    }
    return std::nullopt;
}

bool Canonical(Value value) {
    // Each open dictionary's last key, compared with the next; lists hold none.
    struct Open {
        bool dictionary;
        bool keyNext;
        std::optional<std::string_view> lastKey;
    };
    std::vector<Open> open;
    const std::string_view b = value.bytes;
    std::size_t at = 0;
    do {
        const char c = b[at];
        if (c == 'e') {
            // No key or value is read here, yet the closed container is itself a value of its
            // parent, so control goes on to the turn change below.
            open.pop_back();
            ++at;
        } else if (!open.empty() && open.back().dictionary && open.back().keyNext) {
            const std::size_t end = StringEnd(b, at);
            const std::string_view key = Value{b.substr(at, end - at)}.String();
            Open& d = open.back();
            // Strictly ascending, so a repeated key fails like one out of order. string_view
            // compares chars as unsigned bytes, which makes this byte order even from 80 up.
            if (d.lastKey && !(*d.lastKey < key)) return false;
            d.lastKey = key;
            at = end;
        } else if (c == 'l' || c == 'd') {
            open.push_back({c == 'd', true, std::nullopt});
            ++at;
            // In a do-while loop this goes to the condition, which holds because a container has
            // just been pushed.
            continue;
        } else {
            at = c == 'i' ? b.find('e', at) + 1 : StringEnd(b, at);
        }
        if (!open.empty() && open.back().dictionary) open.back().keyNext = !open.back().keyNext;
    } while (!open.empty());
    return true;
}

}  // namespace quarvel::bencode
