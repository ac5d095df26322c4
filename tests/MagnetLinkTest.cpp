// Magnet links are outside input: only a link naming one BitTorrent info hash, with the few
// parameters the program takes, each well formed, is accepted; everything else is refused with
// a sentence that says what is wrong.
#include <gtest/gtest.h>

#include "tool/MagnetLink.h"

namespace quarvel {
namespace {

// The same 20 bytes as kBase32: 40 digits of 4 bits and 32 letters of 5 bits both make 160 bits.
const std::u16string kHex = u"c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
const std::u16string kBase32 = u"YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK";
// A multihash: "12" names SHA2-256 and "20" is the length in hexadecimal, 32 bytes, hence the 64
// digits after it.
const std::u16string kV2 = u"1220" + std::u16string(64, u'a');

// Parameters may come in any order, so "dn" can stand before "xt". Several trackers and web seeds
// are not needed for acceptance; an "xt" is.
TEST(MagnetLink, AcceptsOneInfoHashWithTheParametersTaken) {
    struct Case {
        std::u16string link, hash, name;
    } cases[] = {
        {u"magnet:?xt=urn:btih:" + kHex, kHex, u""},
        {u"magnet:?xt=urn:btih:" + kBase32 + u"&dn=Big+Buck%20Bunny", kBase32, u"Big Buck Bunny"},
        {u"magnet:?dn=%C3%A9t%C3%A9&xt=urn:btih:" + kHex +
             u"&tr=http%3A%2F%2F127.0.0.1%3A6969%2Fannounce&tr=udp://127.0.0.1:6970"
             u"&ws=https://example.org/f&xl=1024&so=0,2,4-7",
         kHex, u"été"},
        {u"magnet:?xt=urn:btmh:" + kV2 + u"&dn=v2", kV2, u"v2"},
        // A name given unescaped, a letter beyond the basic plane included.
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn=Fotos été 📷", kHex, u"Fotos été 📷"},
    };
    for (const auto& c : cases) {
        const MagnetLink link = CheckMagnetLink(c.link);
        EXPECT_EQ(link.problem, u"") << std::string(c.link.begin(), c.link.end());
        // infoHash keeps the form the link used: a base-32 hash stays base-32 here, and v1Hash
        // holds the hexadecimal form.
        EXPECT_EQ(link.infoHash, c.hash);
        // The name comes back decoded: "+" and "%20" both turn into a blank, and "%C3%A9" is read
        // as UTF-8, giving "é".
        EXPECT_EQ(link.name, c.name);
    }
}

// Hashes fail by length (39 or 41 digits) or by alphabet: "g" is not hexadecimal and "1" is not a
// base-32 character. Names are judged after decoding, so "--dir%3D%2Fetc" is refused as
// "--dir=/etc", which starts with a dash, and "%0A" as a line break. A parameter outside the
// accepted set is refused, not skipped.
TEST(MagnetLink, RefusesWhatIsNotOneWellFormedTorrent) {
    struct Case {
        std::u16string link, problemMentions;
    } cases[] = {
        {u"http://example.org/a.torrent", u"not a magnet link"},
        {u"--dir=/etc", u"not a magnet link"},
        {u"magnet:xt=urn:btih:" + kHex, u"not a magnet link"},
        {u"magnet:?dn=name", u"no \"xt\""},
        {u"magnet:?", u"no \"xt\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&xt=urn:btih:" + kBase32, u"two \"xt\""},
        {u"magnet:?xt=urn:btih:" + kHex.substr(1), u"40 hexadecimal"},
        {u"magnet:?xt=urn:btih:" + kHex + u"0", u"40 hexadecimal"},
        {u"magnet:?xt=urn:btih:" + std::u16string(40, u'g'), u"40 hexadecimal"},
        {u"magnet:?xt=urn:btih:" + kBase32.substr(0, 31) + u"1", u"40 hexadecimal"},
        {u"magnet:?xt=urn:btmh:" + kV2.substr(2), u"multihash"},
        {u"magnet:?xt=urn:sha1:" + kHex, u"no BitTorrent info hash"},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn=--dir%3D%2Fetc", u"\"dn\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn=-x", u"\"dn\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn=a%0Ab", u"\"dn\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn=%zz", u"not well encoded"},
        {u"magnet:?xt=urn:btih:" + kHex + u"&tr=file:///etc/passwd", u"\"tr\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&ws=ftp://h/f", u"\"ws\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&xl=-1", u"\"xl\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&so=1;2", u"\"so\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&x.pe=127.0.0.1:6881", u"\"x.pe\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dir=/etc", u"\"dir\""},
        {u"magnet:?xt=urn:btih:" + kHex + u"&dn", u"no value"},
    };
    for (const auto& c : cases) {
        const MagnetLink link = CheckMagnetLink(c.link);
        // Looks for a fragment, so the sentence around it can be reworded as long as it still
        // names the parameter or the rule.
        EXPECT_NE(link.problem.find(c.problemMentions), std::u16string::npos)
            << std::string(c.link.begin(), c.link.end()) << " -> "
            << std::string(link.problem.begin(), link.problem.end());
    }
}

// A hybrid torrent's link names it by both hashes: one torrent, named by its v1 hash.
TEST(MagnetLink, AHybridLinkIsOneTorrent) {
    // The v2 hash comes first on purpose: the v1 hash must be chosen by its kind, not by its
    // place.
    const MagnetLink link =
        CheckMagnetLink(u"magnet:?xt=urn:btmh:" + kV2 + u"&xt=urn:btih:" + kBase32 + u"&dn=h");
    EXPECT_EQ(link.problem, u"");
    EXPECT_EQ(link.infoHash, kBase32);
    EXPECT_EQ(link.v1Hash, kHex);  // the base-32 form read as the tool shows it
    // Upper-case digits are accepted and come out in lower case, so v1Hash has one spelling for
    // one torrent.
    EXPECT_EQ(CheckMagnetLink(u"magnet:?xt=urn:btih:C12FE1C06BBA254A9DC9F519B335AA7C1367A88A").v1Hash,
              kHex);
    // A link with a v2 hash alone is well formed but has no v1 hash to give.
    EXPECT_EQ(CheckMagnetLink(u"magnet:?xt=urn:btmh:" + kV2).v1Hash, u"");
    // Two "xt" values pass when they are of different kinds; two v2 hashes are refused even when
    // equal.
    EXPECT_NE(CheckMagnetLink(u"magnet:?xt=urn:btmh:" + kV2 + u"&xt=urn:btmh:" + kV2).problem, u"");
}

// Tells by the start of the text alone, after leading blanks and in either case, so a malformed
// link still counts as one and its faults are left to CheckMagnetLink. The colon is required,
// which keeps "magnets.torrent" a file name, and "magnet:" further along a path does not count.
TEST(MagnetLink, TextMeantAsALink) {
    EXPECT_TRUE(LooksLikeMagnetLink(u"magnet:?xt=urn:btih:x"));
    EXPECT_TRUE(LooksLikeMagnetLink(u" \tMagnet:anything"));
    EXPECT_FALSE(LooksLikeMagnetLink(u"magnets.torrent"));
    EXPECT_FALSE(LooksLikeMagnetLink(u"/home/u/magnet:x"));
}

}  // namespace
}  // namespace quarvel
