#pragma once

#include <string>
#include <string_view>

namespace quarvel {

// A magnet link checked before anything is started with it: it is outside input (a browser, a
// web page, the clipboard) and reaches the tool as one argument.
struct MagnetLink {
    // Empty when the link is accepted; else a sentence naming what is wrong with it.
    std::u16string problem;
    // The torrent's info hash as the link gives it (40 hexadecimal or 32 base-32 characters
    // for a v1 hash, the multihash's hexadecimal digits for a v2 one).
    std::u16string infoHash;
    // The display name (`dn`), decoded; empty when the link has none.
    std::u16string name;
};

// Accepts only "magnet:?" links with exactly one `xt` of `urn:btih:` (a 40-digit hexadecimal
// or 32-character base-32 hash) or `urn:btmh:` (a SHA-256 multihash, "1220" and 64 hexadecimal
// digits), and otherwise no parameters but `dn`, `tr`, `ws`, `xl` and `so`, each well formed.
MagnetLink CheckMagnetLink(std::u16string_view link);

}  // namespace quarvel
