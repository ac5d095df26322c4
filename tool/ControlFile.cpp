#include "tool/ControlFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "output/Text.h"

namespace quarvel {

namespace {

// The tool writes the pieces in flight in blocks of this size.
constexpr uint64_t kBlockLength = 16 * 1024;

// Reads a control file front to back: version 1 stores numbers big-endian, version 0 in the
// byte order of the machine that wrote it (little-endian on every machine the tool runs on
// here). A read past the bytes held fails, as the loader's reads do past the file's end.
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

bool BitSet(std::string_view bitfield, uint64_t index) {
    return index / 8 < bitfield.size() &&
           (static_cast<uint8_t>(bitfield[static_cast<std::size_t>(index / 8)]) &
            (0x80u >> (index % 8))) != 0;
}

// How many of the first count bits of a bitfield are set, a byte at a time.
uint64_t BitsSet(std::string_view bitfield, uint64_t count) {
    const uint64_t whole = std::min<uint64_t>(count / 8, bitfield.size());
    uint64_t set = 0;
    for (uint64_t i = 0; i < whole; ++i) set += std::popcount(static_cast<uint8_t>(bitfield[i]));
    if (whole < bitfield.size() && count % 8 != 0) {
        const auto mask = static_cast<uint8_t>(0xffu << (8 - count % 8));
        set += std::popcount(static_cast<uint8_t>(static_cast<uint8_t>(bitfield[whole]) & mask));
    }
    return set;
}

// The bytes a piece of this length has written, by its blocks' bitfield: the last block may be
// shorter than the others.
uint64_t BlocksWritten(std::string_view blocks, uint64_t length) {
    const uint64_t count = (length + kBlockLength - 1) / kBlockLength;
    if (count == 0) return 0;
    uint64_t written = BitsSet(blocks, count) * kBlockLength;
    if (BitSet(blocks, count - 1)) written -= count * kBlockLength - length;
    return written;
}

bool SameHash(std::string_view hash, std::u16string_view hex) {
    if (hash.size() * 2 != hex.size()) return false;
    for (std::size_t i = 0; i < hash.size(); ++i) {
        const int hi = HexDigit(hex[2 * i]);
        const int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0 || static_cast<uint8_t>(hash[i]) != hi * 16 + lo) return false;
    }
    return true;
}

}  // namespace

ControlFileVerdict JudgeControlFile(std::string_view bytes, bool whole,
                                    const ControlFileTorrent& torrent) {
    ControlFileVerdict verdict;
    auto refuse = [&](const char* why) {
        verdict.refusal = why;
        return verdict;
    };
    // What the bytes held end in: the tool reads on in the file, past the read limit.
    auto ended = [&](const char* where) {
        if (whole) return refuse(where);
        verdict.takes = true;
        return verdict;
    };
    if (bytes.size() < 2) return ended("cut short in its version");
    if (bytes[0] != 0 || (bytes[1] != 0 && bytes[1] != 1)) return refuse("unsupported version");
    Reader r(bytes, bytes[1] == 1);
    uint64_t extension = 0, hashLength = 0;
    std::string_view hash;
    if (!r.Number(4, extension) || !r.Number(4, hashLength)) return ended("cut short in its head");
    // The torrent's own hash is compared only where the file says it holds one.
    const bool hashChecked = (extension & 1) != 0;
    if (hashLength > 20 || (hashChecked && hashLength != 20))
        return refuse("invalid info hash length");
    if (!r.Bytes(hashLength, hash)) return ended("cut short in its info hash");
    if (hashChecked && !torrent.infoHashHex.empty() && !SameHash(hash, torrent.infoHashHex))
        return refuse("info hash mismatch");
    uint64_t pieceLength = 0, total = 0, uploaded = 0, bitfieldLength = 0;
    if (!r.Number(4, pieceLength)) return ended("cut short in its head");
    if (pieceLength == 0) return refuse("piece length 0");
    if (!r.Number(8, total)) return ended("cut short in its head");
    if (torrent.totalLength != 0 && total != torrent.totalLength)
        return refuse("total length mismatch");
    if (!r.Number(8, uploaded) || !r.Number(4, bitfieldLength))
        return ended("cut short in its head");
    // As the loader computes it: in 64 bits, kept to 32.
    const uint64_t pieces = (total + pieceLength - 1) / pieceLength;
    if (bitfieldLength != static_cast<uint32_t>((pieces + 7) / 8))
        return refuse("bitfield length mismatch");
    std::string_view bitfield;
    if (!r.Bytes(bitfieldLength, bitfield)) return ended("cut short in its bitfield");

    verdict.progress.total = total;
    auto pieceSize = [&](uint64_t index) {
        return index + 1 < pieces ? pieceLength : total - index * pieceLength;
    };
    // The whole pieces, the last one shorter.
    uint64_t done = BitsSet(bitfield, pieces) * pieceLength;
    if (pieces > 0 && BitSet(bitfield, pieces - 1)) done -= pieceLength - pieceSize(pieces - 1);
    uint64_t inFlight = 0;
    if (torrent.pieceLength != 0 && pieceLength != torrent.pieceLength) {
        // Written for another piece length: the tool goes on only from nothing.
        if (!r.Number(4, inFlight)) return ended("cut short in its pieces in flight");
        if (done != 0 || inFlight != 0) return refuse("piece length changed");
        verdict.takes = true;
        return verdict;
    }
    const uint64_t torrentPieces = torrent.pieces != 0 ? torrent.pieces : pieces;
    const uint64_t longest = torrent.pieceLength != 0 ? torrent.pieceLength : pieceLength;
    if (!r.Number(4, inFlight)) return ended("cut short in its pieces in flight");
    // Each piece costs the reader its own bytes: a count past them ends in the bytes' end.
    for (uint64_t n = 0; n < inFlight; ++n) {
        uint64_t index = 0, length = 0, blocksLength = 0;
        std::string_view blocks;
        if (!r.Number(4, index)) return ended("cut short in its pieces in flight");
        if (index >= torrentPieces) return refuse("piece index out of range");
        if (!r.Number(4, length)) return ended("cut short in its pieces in flight");
        if (length > longest) return refuse("piece length out of range");
        if (!r.Number(4, blocksLength)) return ended("cut short in its pieces in flight");
        if (blocksLength != ((length + kBlockLength - 1) / kBlockLength + 7) / 8)
            return refuse("piece bitfield length mismatch");
        if (!r.Bytes(blocksLength, blocks)) return ended("cut short in its pieces in flight");
        // A piece marked whole is counted once; so is one past the last.
        if (index < pieces && !BitSet(bitfield, index))
            done += BlocksWritten(blocks, std::min(length, pieceSize(index)));
    }
    verdict.takes = true;
    verdict.progress.done = std::min(done, total);
    return verdict;
}

bool ControlFileFits(std::string_view bytes, const ControlFileTorrent& torrent) {
    return JudgeControlFile(bytes, bytes.size() < kControlFileReadLimit, torrent).takes;
}

std::optional<ControlFileProgress> ControlFileDone(std::string_view bytes,
                                                   const ControlFileTorrent& torrent) {
    const ControlFileVerdict verdict =
        JudgeControlFile(bytes, bytes.size() < kControlFileReadLimit, torrent);
    if (!verdict.takes) return std::nullopt;
    return verdict.progress;
}

}  // namespace quarvel
