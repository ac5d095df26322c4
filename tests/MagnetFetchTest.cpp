// What becomes of a magnet link's fetch, decided from what the tool did: one row a case.
#include <gtest/gtest.h>

#include "job/MagnetFetch.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// A fetch is listed when the tool ended with 0 and the file is there; either one alone is not
// enough.
TEST(JudgeFetch, TheSavedFileIsListedAndEveryOtherEndIsTold) {
    const struct {
        uint32_t code;
        // saved is given to JudgeFetch; listed is the answer expected from it.
        bool saved, listed;
        MessageIcon icon;
        std::u16string start;  // how the sentence starts
    } cases[] = {
        {0, true, true, MessageIcon::Information, u""},
        // The tool says it succeeded though nothing was saved: not believed.
        {0, false, false, MessageIcon::Error, u"The torrent's metadata arrived but could not"},
        {7, false, false, MessageIcon::Information, u"No peer had the torrent's metadata."},
        // A file left by a run that failed is not used.
        {7, true, false, MessageIcon::Information, u"No peer had"},
        {6, true, false, MessageIcon::Error, u"The download stopped because of a network"},
    };
    for (const auto& c : cases) {
        const FetchEnd end = JudgeFetch(c.code, c.saved);
        EXPECT_EQ(end.listSaved, c.listed) << c.code << c.saved;
        // No message is expected when the file is listed, so that row's icon and text are not
        // compared.
        if (c.listed) continue;
        EXPECT_EQ(end.icon, c.icon) << c.code;
        EXPECT_EQ(end.text.substr(0, c.start.size()), c.start) << testing::U8(end.text);
    }
}

TEST(FetchedMatches, OnlyTheTorrentTheLinkNames) {
    const std::u16string hash = u"c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
    ListingResult listing;
    // Index 7 is the info hash; blanks around it must not spoil the match.
    listing.fields[7] = u" " + hash + u" ";
    EXPECT_TRUE(FetchedMatches(listing, 0, hash));
    EXPECT_FALSE(FetchedMatches(listing, 1, hash));
    // One digit changed, the leading "c" to "0", is enough to refuse.
    EXPECT_FALSE(FetchedMatches(listing, 0, u"0" + hash.substr(1)));
    // An unreadable listing is refused even though its hash still matches and the code is 0.
    listing.unreadable = true;
    EXPECT_FALSE(FetchedMatches(listing, 0, hash));
    // With no info hash read there is nothing to compare, so the answer is no.
    ListingResult none;
    EXPECT_FALSE(FetchedMatches(none, 0, hash));
}

TEST(MagnetFetch, ALinkRefusedSaysWhyAndAV2OnlyLinkIsExplained) {
    // Filled in by Refusal, and read here just after a link has been refused.
    MessageIcon icon;
    EXPECT_EQ(MagnetFetch::Refusal(
                  CheckMagnetLink(u"magnet:?xt=urn:btih:" + std::u16string(40, u'a')), icon),
              u"");
    // The first 35 characters are the fixed opening with its closing blank; the reason follows.
    EXPECT_EQ(MagnetFetch::Refusal(CheckMagnetLink(u"magnet:?dn=x"), icon).substr(0, 35),
              u"This magnet link cannot be opened. ");
    EXPECT_EQ(icon, MessageIcon::Error);
    // CheckMagnetLink accepts such a link, so it is Refusal that turns it down, with an
    // Information icon instead of Error.
    const std::u16string v2 = u"magnet:?xt=urn:btmh:1220" + std::u16string(64, u'b');
    EXPECT_NE(MagnetFetch::Refusal(CheckMagnetLink(v2), icon).find(u"v2 hash only"),
              std::u16string::npos);
    EXPECT_EQ(icon, MessageIcon::Information);
}

// A bare "B" after the number becomes "Bytes" on either side of the slash, while the "B" of "KB"
// and an existing "Bytes" stay as they are.
TEST(FetchSizeText, BothSidesInTheWindowsForm) {
    EXPECT_EQ(FetchSizeText(u"0B/0Bytes"), u"0Bytes/0Bytes");
    EXPECT_EQ(FetchSizeText(u"512B/16KB"), u"512Bytes/16KB");
    EXPECT_EQ(FetchSizeText(u"8.0KB/16KB"), u"8.0KB/16KB");
    EXPECT_EQ(FetchSizeText(u"0B"), u"0Bytes");
}

// An empty speed drops the separator too, and a count of -1 leaves the peers out, whereas 0 is
// shown as "0 peers".
TEST(FetchSpeedText, TheSpeedAndThePeers) {
    EXPECT_EQ(FetchSpeedText(u"12KiB/s", 2), u"12KiB/s · 2 peers");
    EXPECT_EQ(FetchSpeedText(u"0B/s", 1), u"0B/s · 1 peer");
    EXPECT_EQ(FetchSpeedText(u"", 0), u"0 peers");
    EXPECT_EQ(FetchSpeedText(u"3KiB/s", -1), u"3KiB/s");
}

}  // namespace
}  // namespace quarvel
