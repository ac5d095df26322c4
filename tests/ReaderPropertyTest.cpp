/*
 * Feeds generated texts to NormalizeSize, ReadListing and ReadProgress and checks rules that must
 * hold whatever a text says, rather than exact results. One loop makes a text, passes it to the
 * three functions in turn and folds the progress update into a view that carries over to later
 * rounds. The seed is fixed, so a failing round comes up again on the next run with the same
 * standard library.
 */
#include <gtest/gtest.h>

#include <random>

#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "output/SizeText.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// Texts stitched from the pieces the readers look for, plus random characters, so that the
// generated inputs hit the markers' edges far more often than uniform noise would.
std::u16string RandomText(std::mt19937& rng) {
    // The null piece needs the count-and-character constructor: built from a plain literal, the
    // string would end at the null and come out empty. The 0xD800 piece is half a surrogate pair,
    // so the readers also meet text that is not valid UTF-16.
    static const std::u16string pieces[] = {u"[#",
                                            u"SIZE:",
                                            u"SPD:",
                                            u"UP:",
                                            u"(",
                                            u"%)",
                                            u")",
                                            u" (",
                                            u"DL:",
                                            u"UL:",
                                            u"SEED(",
                                            u"]",
                                            u" ",
                                            u"GiB",
                                            u"mib",
                                            u"KIB",
                                            u"B",
                                            u"s",
                                            u"/",
                                            u"|",
                                            u"./",
                                            u">>>",
                                            u"---+",
                                            u"===+",
                                            u"Announce:",
                                            u"idx|path/length",
                                            u"Name:",
                                            u"Total Length:",
                                            u"\r",
                                            u"\n",
                                            u"\t",
                                            std::u16string(1, u'\0'),
                                            u"This file is neither Torrent nor Metalink file.",
                                            u"1",
                                            u"-",
                                            u"$",
                                            u"0x",
                                            u"99999999999",
                                            u"\u00e9",
                                            u"\xD800",
                                            u"%"};
    std::uniform_int_distribution<int> count(0, 40);
    // Both ends of the range are inclusive, so the draw can be one past the last index. That extra
    // value selects a random character instead of a piece.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces));
    std::uniform_int_distribution<int> anyChar(0, 0xFFFF);
    std::u16string text;
    for (int n = count(rng); n > 0; --n) {
        std::size_t i = pick(rng);
        if (i == std::size(pieces)) {
            text.push_back(static_cast<char16_t>(anyChar(rng)));
        } else {
            text += pieces[i];
        }
    }
    return text;
}

const std::array<std::u16string, kDetailFieldCount> kKeys = testing::ListingKeys();

TEST(ReaderProperties, GeneratedInputs) {
    std::mt19937 rng(20261216);
    ProgressView view;
    for (int round = 0; round < 20000; ++round) {
        std::u16string text = RandomText(rng);

        std::u16string once = NormalizeSize(text);
        // Normalizing must be idempotent: "512B" becomes "512Bytes", which a second pass has to
        // leave alone.
        ASSERT_EQ(NormalizeSize(once), once) << testing::U8(text);

        ListingResult listing = ReadListing(text, kKeys, u"/x.torrent");
        // A count of 0 gives an empty text, which must yield no folder even if it is not flagged
        // as a non-torrent.
        ASSERT_EQ(listing.proposedFolder.has_value(), !text.empty() && !listing.notATorrent);

        // The bar only rises and stays within its range, whatever the readout says.
        int before = view.bar;
        ProgressUpdate update = ReadProgress(text, view);
        // Only the members present are copied, so the next round is judged against everything
        // shown so far.
        if (update.number) view.number = *update.number;
        if (update.size) view.size = *update.size;
        if (update.speed) view.speed = *update.speed;
        if (update.bar) {
            ASSERT_GT(*update.bar, before);
            ASSERT_LE(*update.bar, kBarMaximum);
            view.bar = *update.bar;
        }
        // Since the bar can only rise, a view near the maximum would leave the bar checks little
        // to do. Starting afresh lets it climb again.
        if (round % 1000 == 0) view = {};
    }
}

}  // namespace
}  // namespace quarvel
