#include "app/TorrentCheck.h"

#include <cstdint>

#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel {

namespace {

constexpr std::size_t kPieceLengthField = 2, kPiecesField = 3, kInfoHashField = 7;

std::u16string CannotOpen(std::u16string_view fileName, std::string_view reason) {
    std::u16string text = u"Cannot open file \"" + std::u16string(fileName) + u"\"";
    if (!reason.empty()) text += u": " + Utf8ToUtf16(reason);
    return text + u".";
}

}  // namespace

CheckedListing CheckListing(ListingResult& listing, const std::optional<MetainfoRead>& bytes,
                            std::u16string_view fileName) {
    CheckedListing checked;
    const Metainfo* info = bytes && bytes->info ? &*bytes->info : nullptr;
    auto refuse = [&](std::u16string sentence) {
        checked.outcome = ListingOutcome::Refused;
        checked.sentence = std::move(sentence);
        return checked;
    };
    // Too large to read is said first: whatever the tool made of it, its bytes are unknown.
    if (bytes && bytes->tooLarge)
        return refuse(CannotOpen(fileName, bytes->fault));
    if (listing.notATorrent) {
        checked.outcome = ListingOutcome::NotATorrent;
        return checked;
    }
    // The tool says only that it cannot open these.
    if (info && info->V2Only()) return refuse(kV2OnlyText);
    if (listing.unreadable) return refuse(CannotOpen(fileName, {}));
    if (bytes && !info) return refuse(CannotOpen(fileName, bytes->fault));

    std::optional<std::u16string>& shownHash = listing.fields[kInfoHashField];
    if (shownHash) checked.facts.toolInfoHash = LowerAscii(Trim(*shownHash));
    if (!info) {
        checked.facts.infoHash = checked.facts.toolInfoHash;
        return checked;
    }
    checked.facts.infoHash = HexDigest(info->infoHash);
    checked.facts.webSeeds = !info->webSeeds.empty();
    checked.facts.piecesTooLong = info->pieceLength > INT32_MAX;
    shownHash = checked.facts.infoHash;
    listing.fields[kPieceLengthField] = NormalizeSize(ToolSizeText(info->pieceLength));
    listing.fields[kPiecesField] = Utf8ToUtf16(std::to_string(info->pieceCount));
    return checked;
}

std::u16string OtherHashWarning(const TorrentFacts& facts) {
    return u"This torrent's info dictionary is not written in the standard way, so the download "
           u"tool looks for it under another info hash (" +
           facts.toolInfoHash +
           u"), which no other program announces: it will find no peers, and downloads from "
           u"the torrent's web seeds only.";
}

std::u16string OtherHashRefusal(const TorrentFacts& facts) {
    return u"This torrent's info dictionary is not written in the standard way, so the download "
           u"tool would look for it under another info hash (" +
           facts.toolInfoHash +
           u"), which no other program announces. The torrent has no web seeds either, so "
           u"nothing could be downloaded.";
}

}  // namespace quarvel
