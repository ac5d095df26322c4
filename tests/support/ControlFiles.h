#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/ControlFile.h"

// Control files as the tool writes them (version 1, numbers big-endian), and a table of ways
// they can be damaged with what the tool's loader does with each: the core's judgement and the
// real tool's are held to the same table.
namespace quarvel::testing {

inline std::string Number(uint64_t v, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}

// A piece in flight: its index, length and the bitfield of its 16 KiB blocks written.
struct InFlight {
    uint32_t index;
    uint32_t length;
    std::string blocks;
};

// inFlightCount: the count the file states (the pieces given, unless told otherwise).
inline std::string ControlFile(const std::string& hash, uint32_t pieceLength, uint64_t total,
                               const std::string& bitfield,
                               const std::vector<InFlight>& inFlight = {},
                               int64_t inFlightCount = -1) {
    std::string b("\0\1", 2);
    b += Number(1, 4) + Number(hash.size(), 4) + hash + Number(pieceLength, 4) + Number(total, 8) +
         Number(0, 8) + Number(bitfield.size(), 4) + bitfield +
         Number(inFlightCount >= 0 ? static_cast<uint64_t>(inFlightCount) : inFlight.size(), 4);
    for (const auto& piece : inFlight)
        b += Number(piece.index, 4) + Number(piece.length, 4) + Number(piece.blocks.size(), 4) +
             piece.blocks;
    return b;
}

struct ControlFileCase {
    const char* what;
    std::string bytes;
    bool takes;  // the tool's loader resumes from it
};

// For a torrent of pieceLength-long pieces, whole ones only (torrent.totalLength a multiple of
// it), with this hash (20 bytes; torrent.infoHashHex its hexadecimal): every way the loader
// refuses a file, and files it takes that a stricter reading might not.
inline std::vector<ControlFileCase> ControlFileCases(const std::string& hash,
                                                     const ControlFileTorrent& torrent) {
    const auto length = static_cast<uint32_t>(torrent.pieceLength);
    const uint64_t total = torrent.totalLength;
    const uint64_t pieces = torrent.pieces;
    const std::string none((pieces + 7) / 8, '\0');
    std::string first = none;
    first[0] = '\x80';
    const std::string blocks(((length + 16383) / 16384 + 7) / 8, '\xa0');
    const std::string good = ControlFile(hash, length, total, first, {{1, length, blocks}});
    std::string legacy = good;  // version 0: the writer's byte order (little-endian)
    legacy[1] = 0;
    std::string noHashCheck = ControlFile(std::string(20, '\x01'), length, total, first);
    noHashCheck[5] = 0;  // the extension that says a hash is held
    return {
        {"whole, with a piece done and one in flight", good, true},
        {"bytes after its end", good + "trailing", true},
        {"nothing done yet", ControlFile(hash, length, total, none), true},
        {"another torrent's hash, not said to be checked", noHashCheck, true},
        {"another piece length, nothing done",
         ControlFile(hash, length * 2, total, none.substr(0, (pieces / 2 + 7) / 8)), true},
        {"empty", "", false},
        {"cut in its header", good.substr(0, 20), false},
        {"cut in its bitfield", good.substr(0, 2 + 4 + 4 + 20 + 4 + 8 + 8 + 4 + 1), false},
        {"cut among its pieces in flight", good.substr(0, good.size() - 1), false},
        {"unknown version", std::string("\0\2", 2) + good.substr(2), false},
        {"legacy byte order", legacy, false},
        {"another torrent", ControlFile(std::string(20, '\x01'), length, total, first), false},
        {"a total length that is not the torrent's",
         ControlFile(hash, length, total + length, first + std::string(1, '\0')), false},
        {"a bitfield of the wrong size", ControlFile(hash, length, total, first + "\x01"), false},
        {"no piece length", ControlFile(hash, 0, total, first), false},
        {"a piece in flight out of range",
         ControlFile(hash, length, total, first, {{static_cast<uint32_t>(pieces), length, blocks}}),
         false},
        {"a piece in flight longer than a piece",
         ControlFile(hash, length, total, first, {{1, length + 16384, blocks + std::string(1, '\0')}}), false},
        {"a block bitfield of the wrong size",
         ControlFile(hash, length, total, first, {{1, length, blocks + std::string(1, '\0')}}), false},
        {"another piece length, with pieces done",
         ControlFile(hash, length * 2, total,
                     std::string(1, '\x80') + none.substr(1, (pieces / 2 + 7) / 8 - 1)),
         false},
    };
}

}  // namespace quarvel::testing
