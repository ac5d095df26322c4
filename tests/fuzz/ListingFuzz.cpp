// The listing reader on any text.
#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzText.h"
#include "output/ListingReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::array<std::u16string, quarvel::kDetailFieldCount> keys = {
        u"Name:",         u"Total Length:", u"Piece Length:", u"The Number of Pieces:",
        u"Creation Date:", u"Created By:",  u"Mode:",         u"Info Hash:",
        u"Comment:"};
    const quarvel::ListingResult result =
        quarvel::ReadListing(FuzzText(data, size), keys, u"/t/x.torrent");
    // Nothing is proposed for what is not a torrent.
    if ((result.notATorrent || result.unreadable) && result.proposedFolder) __builtin_trap();
    return 0;
}
