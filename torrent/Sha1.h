#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarvel {

// SHA-1, the hash BitTorrent v1 names a torrent and its pieces by. Computed here because the core
// links no library; only its use as a name matters, not its strength.
using Sha1Digest = std::array<uint8_t, 20>;
Sha1Digest Sha1(std::string_view bytes);

}  // namespace quarvel
