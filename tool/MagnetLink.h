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
    // The v1 info hash as 40 lower-case hexadecimal digits (what the tool shows for a torrent);
    // empty for a link that names only a v2 hash.
    std::u16string v1Hash;
    // The display name (`dn`), decoded; empty when the link has none.
    std::u16string name;
};

// Accepts only "magnet:?" links with exactly one `xt` of `urn:btih:` (a 40-digit hexadecimal
// or 32-character base-32 hash) or `urn:btmh:` (a SHA-256 multihash, "1220" and 64 hexadecimal
// digits), and otherwise no parameters but `dn`, `tr`, `ws`, `xl` and `so`, each well formed.
// A hybrid torrent's link, which names the same torrent by both hashes (one of each), is one
// torrent too.
MagnetLink CheckMagnetLink(std::u16string_view link);

// Whether a text is meant as a magnet link (its scheme, in any case), whatever else it holds.
bool LooksLikeMagnetLink(std::u16string_view text);

}  // namespace quarvel
