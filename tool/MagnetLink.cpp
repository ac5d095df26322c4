/*
 * Checks a magnet link part by part and collects its hashes and name. The query is split at each
 * "&", each part at its first "=", and the value is percent-decoded before the rule for its key is
 * applied. The first part that breaks a rule ends the check with a sentence in problem, so a
 * result is either a refusal or a link whose parts have all passed. The small helpers above the
 * check each test one kind of value.
 */
#include "tool/MagnetLink.h"

#include <algorithm>

#include "output/Text.h"

namespace quarvel {

namespace {

// True for an empty text as well, so callers test the length too.
bool IsHex(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return HexDigit(c) >= 0; });
}

bool IsBase32(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'2' && c <= u'7');
    });
}

bool IsDigits(std::u16string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool IsUrlWithScheme(std::u16string_view url, std::initializer_list<std::u16string_view> schemes) {
    for (auto scheme : schemes)
        if (url.size() > scheme.size() && StartsWith(url, scheme)) return true;
    return false;
}

// `so`: file indices and ranges, comma-separated ("0,2,4-7").
bool IsSelection(std::u16string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // Runs once more when start equals the size, so that a trailing comma is seen as an empty last
    // part: "0," is refused. After a last part with digits, start is size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(u',', start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view part = text.substr(start, end - start);
        std::size_t dash = part.find(u'-');
        // Splits at the first dash only, so "1-2-3" leaves "2-3" as the upper end, which is not
        // all digits. "4-" and "-7" fail on their empty half.
        if (dash == std::u16string_view::npos ? !IsDigits(part)
                                              : !IsDigits(part.substr(0, dash)) ||
                                                    !IsDigits(part.substr(dash + 1)))
            return false;
        start = end + 1;
    }
    return true;
}

// Base 32 (RFC 4648) to lower-case hexadecimal; 32 characters make 20 bytes.
std::u16string Base32ToHex(std::u16string_view text) {
    std::u16string hex;
    uint32_t buffer = 0;
    int bits = 0;
    for (char16_t c : text) {
        // Letters of either case give 0 to 25 and the digits 2 to 7 give 26 to 31. The tests go
        // from the highest character range down, and the text must have passed IsBase32.
        const int value = c >= u'a' ? c - u'a' : c >= u'A' ? c - u'A' : c - u'2' + 26;
        buffer = buffer << 5 | static_cast<uint32_t>(value);
        bits += 5;
        // Each character adds 5 bits and each hexadecimal digit takes 4, highest first. "B2" is
        // 00001 11010, which gives "0" and "e" and leaves 2 bits. Old bits shifted out of the
        // buffer have been written already, and 32 characters make exactly 40 digits.
        while (bits >= 4) {
            bits -= 4;
            hex += u"0123456789abcdef"[(buffer >> bits) & 0xf];
        }
    }
    return hex;
}

// Starts from a fresh link, so a refusal never carries a hash or name read before the fault was
// found.
MagnetLink Refused(std::u16string problem) {
    MagnetLink link;
    link.problem = std::move(problem);
    return link;
}

}  // namespace

MagnetLink CheckMagnetLink(std::u16string_view text) {
    constexpr std::u16string_view kScheme = u"magnet:?";
    if (!StartsWith(text, kScheme)) return Refused(u"It is not a magnet link (\"magnet:?…\").");
    MagnetLink link;
    int v1Topics = 0, v2Topics = 0;
    std::u16string_view query = text.substr(kScheme.size());
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find(u'&', start);
        if (end == std::u16string_view::npos) end = query.size();
        std::u16string_view pair = query.substr(start, end - start);
        // Moved on before the empty part is skipped, or "&&" would loop forever.
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find(u'=');
        if (equals == std::u16string_view::npos)
            return Refused(u"Its part \"" + std::u16string(pair) + u"\" has no value.");
        const std::u16string_view key = pair.substr(0, equals);
        std::u16string value;
        // Decoding comes after the split, so an encoded "&" (%26) stays inside its value instead
        // of starting a new part.
        if (!PercentDecode(pair.substr(equals + 1), value))
            return Refused(u"Its part \"" + std::u16string(key) + u"\" is not well encoded.");
        if (key == u"xt") {
            constexpr std::u16string_view kV1 = u"urn:btih:", kV2 = u"urn:btmh:";
            const bool v1 = StartsWith(value, kV1), v2 = StartsWith(value, kV2);
            // The two kinds are counted apart: one of each passes as a hybrid, a second of the
            // same kind does not.
            if ((v1 && ++v1Topics > 1) || (v2 && ++v2Topics > 1))
                return Refused(u"It names more than one torrent (two \"xt\").");
            if (v1) {
                std::u16string_view hash = std::u16string_view(value).substr(kV1.size());
                if (!(hash.size() == 40 && IsHex(hash)) && !(hash.size() == 32 && IsBase32(hash)))
                    return Refused(u"Its info hash is not 40 hexadecimal or 32 base-32 characters.");
                // Replaces a v2 hash that came earlier in the link, so the v1 hash wins in either
                // order.
                link.infoHash = hash;
                link.v1Hash = hash.size() == 40 ? LowerAscii(hash) : Base32ToHex(hash);
            } else if (v2) {
                std::u16string_view hash = std::u16string_view(value).substr(kV2.size());
                if (hash.size() != 68 || !StartsWith(hash, u"1220") || !IsHex(hash))
                    return Refused(u"Its v2 info hash is not a SHA-256 multihash (\"1220\" and 64 "
                                   u"hexadecimal digits).");
                // The v1 hash names a hybrid torrent to people and tools alike.
                if (link.infoHash.empty()) link.infoHash = hash;
            } else {
                return Refused(u"It names no BitTorrent info hash (\"urn:btih:\" or \"urn:btmh:\").");
            }
        } else if (key == u"dn") {
            // Tested after decoding, so a line break written as %0A is caught too.
            if (value.empty() || value.front() == u'-' ||
                std::any_of(value.begin(), value.end(), [](char16_t c) { return c < 0x20; }))
                return Refused(u"Its name (\"dn\") is not a plain name.");
            link.name = value;
        } else if (key == u"tr") {
            if (!IsUrlWithScheme(value, {u"http://", u"https://", u"udp://"}))
                return Refused(u"A tracker (\"tr\") is not an http, https or udp address.");
        } else if (key == u"ws") {
            if (!IsUrlWithScheme(value, {u"http://", u"https://"}))
                return Refused(u"A web seed (\"ws\") is not an http or https address.");
        } else if (key == u"xl") {
            if (!IsDigits(value)) return Refused(u"Its length (\"xl\") is not a number.");
        } else if (key == u"so") {
            if (!IsSelection(value)) return Refused(u"Its file selection (\"so\") is not a list of numbers.");
        } else {
            return Refused(u"It has a part this program does not take: \"" + std::u16string(key) +
                           u"\".");
        }
    }
    // A bare "magnet:?" also ends here, as the loop has nothing to read.
    if (v1Topics + v2Topics == 0) return Refused(u"It names no torrent (no \"xt\").");
    return link;
}

bool LooksLikeMagnetLink(std::u16string_view text) {
    // A text shorter than seven characters is compared as it is and does not match.
    return LowerAscii(TrimView(text).substr(0, 7)) == u"magnet:";
}

}  // namespace quarvel
