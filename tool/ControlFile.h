#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel {

// How much of a control file is read to judge it: its header and bitfield, even for a torrent
// of millions of pieces.
inline constexpr std::size_t kControlFileReadLimit = 8u << 20;

// Whether a control file that the tool left beside a download (the first bytes of it, up to
// kControlFileReadLimit) is one it can resume from: whole up to its piece bitfield and the
// count of pieces in flight, self-consistent, and written for this torrent (infoHashHex, as
// the listing shows it; not compared when empty). A file cut short by a full disk, or written
// for another torrent or by another version of the tool, is not.
bool ControlFileFits(std::string_view bytes, std::u16string_view infoHashHex);

// What a control file that fits says is on disk already, counted as the tool counts its
// completed length: the whole pieces, and the blocks written of the pieces in flight.
struct ControlFileProgress {
    uint64_t done = 0;
    uint64_t total = 0;
};
std::optional<ControlFileProgress> ControlFileDone(std::string_view bytes,
                                                   std::u16string_view infoHashHex);

}  // namespace quarvel
