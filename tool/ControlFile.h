#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The tool's control file ("NAME.aria2" beside a download), read as the tool's own loader reads
// it (aria2 1.37.0's DefaultBtProgressInfoFile::load): what it refuses is refused here, what it
// takes is taken, and what it records is counted. Its numbers are a hostile file's to claim: the
// reading costs time in proportion to the file's bytes, whatever they say.
namespace quarvel {

// How much of a control file is read to judge it: its header and bitfield, even for a torrent
// of millions of pieces.
inline constexpr std::size_t kControlFileReadLimit = 8u << 20;

// What the torrent says that its control file must agree with, as the loader compares them: its
// info hash (hexadecimal, as the listing shows it), and from its own bytes its total length
// (padding files included, as the tool counts them), piece length and number of pieces. What is
// not known (0, or empty) is not compared.
struct ControlFileTorrent {
    std::u16string infoHashHex;
    uint64_t totalLength = 0;
    uint64_t pieceLength = 0;
    uint64_t pieces = 0;
};

// What a control file that the tool takes says is on disk already, counted as the tool counts
// its completed length: the whole pieces, and the blocks written of the pieces in flight.
struct ControlFileProgress {
    uint64_t done = 0;
    uint64_t total = 0;
};

struct ControlFileVerdict {
    bool takes = false;   // the tool resumes from it
    std::string refusal;  // why not, in the loader's terms (for tests and logs), when it does not
    ControlFileProgress progress;
};

// bytes: the file's first bytes; whole: they are all of it (else it goes on past
// kControlFileReadLimit, and what lies beyond is taken to be as the tool would have it).
ControlFileVerdict JudgeControlFile(std::string_view bytes, bool whole,
                                    const ControlFileTorrent& torrent);

// The two questions the program asks of it: whether the tool resumes from it, and how far it
// says the download got.
bool ControlFileFits(std::string_view bytes, const ControlFileTorrent& torrent);
std::optional<ControlFileProgress> ControlFileDone(std::string_view bytes,
                                                   const ControlFileTorrent& torrent);

}  // namespace quarvel
