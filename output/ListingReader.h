#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/TextLines.h"

namespace quarvel {

constexpr std::size_t kDetailFieldCount = 9;
// Each field's place among them: Edit1..Edit9.
inline constexpr std::size_t kName = 0, kTotalLength = 1, kPieceLength = 2, kPieces = 3,
                             kCreationDate = 4, kCreatedBy = 5, kMode = 6, kInfoHash = 7,
                             kComment = 8;

// The torrent details read from the tool's listing, ready to be written into the window.
struct ListingResult {
    // Edit1..Edit9: no value means the field is left untouched.
    std::array<std::optional<std::u16string>, kDetailFieldCount> fields;
    TextLines announceLines;  // Memo1
    TextLines fileLines;      // Memo2
    // Set when the last change to the list was the end of its section.
    bool announceCaretAtStart = false;
    bool filesCaretAtStart = false;
    bool notATorrent = false;
    // The tool could not read the file (a damaged or cut torrent): nothing else is set.
    bool unreadable = false;
    std::optional<std::u16string> proposedFolder;
};

inline constexpr std::u16string_view kNotATorrentText =
    u"This file is neither Torrent nor Metalink file.";

// Reads a whole listing. The keys are the captions of Label1..Label9, looked up at run time
// so the window's captions stay the single source of the key texts.
ListingResult ReadListing(std::u16string_view text,
                          const std::array<std::u16string, kDetailFieldCount>& keys,
                          std::u16string_view torrentFileName);

}  // namespace quarvel
