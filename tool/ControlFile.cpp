#include "tool/ControlFile.h"

#include <algorithm>
#include <cstdint>

#include "output/Text.h"

namespace quarvel {

namespace {

// Reads the tool's control file: version 1 stores numbers big-endian, version 0 in the byte
// order of the machine that wrote it (little-endian on every machine the tool runs on here).
class Reader {
  public:
    Reader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
    bool Number(std::size_t size, uint64_t& value) {
        if (bytes_.size() - at_ < size) return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            auto byte = static_cast<uint8_t>(bytes_[at_ + (bigEndian_ ? i : size - 1 - i)]);
            value = value << 8 | byte;
        }
        at_ += size;
        return true;
    }
    bool Bytes(uint64_t size, std::string_view& out) {
        if (bytes_.size() - at_ < size) return false;
        out = bytes_.substr(at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return true;
    }

  private:
    std::string_view bytes_;
    bool bigEndian_;
    std::size_t at_ = 2;
};

}  // namespace

// The tool writes the pieces in flight in blocks of this size.
constexpr uint64_t kBlockLength = 16 * 1024;

// The bit of this index in a bitfield, the first index in the highest bit of a byte.
bool BitSet(std::string_view bitfield, uint64_t index) {
    return index / 8 < bitfield.size() &&
           (static_cast<uint8_t>(bitfield[static_cast<std::size_t>(index / 8)]) &
            (0x80u >> (index % 8))) != 0;
}

std::optional<ControlFileProgress> ControlFileDone(std::string_view bytes,
                                                   std::u16string_view infoHashHex) {
    if (bytes.size() < 2 || bytes[0] != 0 || (bytes[1] != 0 && bytes[1] != 1)) return {};
    Reader r(bytes, bytes[1] == 1);
    uint64_t extension = 0, hashLength = 0, pieceLength = 0, total = 0, uploaded = 0,
             bitfieldLength = 0, inFlight = 0;
    std::string_view hash, bitfield;
    if (!r.Number(4, extension) || !r.Number(4, hashLength) || !r.Bytes(hashLength, hash) ||
        !r.Number(4, pieceLength) || !r.Number(8, total) || !r.Number(8, uploaded) ||
        !r.Number(4, bitfieldLength) || !r.Bytes(bitfieldLength, bitfield) ||
        !r.Number(4, inFlight))
        return {};
    if (pieceLength == 0 || bitfieldLength != ((total + pieceLength - 1) / pieceLength + 7) / 8)
        return {};
    if (!infoHashHex.empty()) {
        if (hash.size() * 2 != infoHashHex.size()) return {};
        for (std::size_t i = 0; i < hash.size(); ++i) {
            int hi = HexDigit(infoHashHex[2 * i]);
            int lo = HexDigit(infoHashHex[2 * i + 1]);
            if (hi < 0 || lo < 0 || static_cast<uint8_t>(hash[i]) != hi * 16 + lo) return {};
        }
    }
    ControlFileProgress progress;
    progress.total = total;
    const uint64_t pieces = (total + pieceLength - 1) / pieceLength;
    auto pieceSize = [&](uint64_t index) {
        return index + 1 < pieces ? pieceLength : total - index * pieceLength;
    };
    for (uint64_t i = 0; i < pieces; ++i)
        if (BitSet(bitfield, i)) progress.done += pieceSize(i);
    // Pieces in flight, as far as the bytes read hold them whole.
    for (uint64_t n = 0; n < inFlight; ++n) {
        uint64_t index = 0, length = 0, blocksLength = 0;
        std::string_view blocks;
        if (!r.Number(4, index) || !r.Number(4, length) || !r.Number(4, blocksLength) ||
            !r.Bytes(blocksLength, blocks))
            break;
        if (index >= pieces || BitSet(bitfield, index) || length > pieceSize(index)) continue;
        for (uint64_t b = 0; b * kBlockLength < length; ++b)
            if (BitSet(blocks, b))
                progress.done += std::min(kBlockLength, length - b * kBlockLength);
    }
    return progress;
}

bool ControlFileFits(std::string_view bytes, std::u16string_view infoHashHex) {
    return ControlFileDone(bytes, infoHashHex).has_value();
}

}  // namespace quarvel
