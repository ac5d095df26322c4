#include <gtest/gtest.h>

#include "app/TorrentCheck.h"
#include "support/TestText.h"
#include "tool/ToolTexts.h"

namespace quarvel {
namespace {

using testing::U;

// A bencoded string: its length in bytes, a colon, then the bytes, so "info" becomes "4:info".
// Counting by size() keeps the length right for UTF-8 and for binary hashes.
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// The tool's listing of a torrent: what ReadListing gives for it.
ListingResult Listed(const std::u16string& hash = u"1111111111111111111111111111111111111111") {
    ListingResult r;
    // The tests rely on the order: 0 name, 1 total length, 2 piece length, 3 number of pieces, 4
    // creation date, 5 creator, 6 single or multi, 7 info hash, 8 comment. An empty optional
    // stands for a line the tool did not print.
    r.fields = {u"a.bin",     u"39KB",   u"16KB", u"3",        std::nullopt,
                std::nullopt, u"single", hash,    std::nullopt};
    r.fileLines = {u"a.bin - 39KB"};
    r.proposedFolder = u"/t/a.torrent.download/";
    return r;
}

// Wraps the keys of the info dictionary into a whole torrent. The first closing "e" ends info and
// the second ends the root. Both arguments must already be bencoded key and value pairs; root goes
// before info as it stands, without sorting.
MetainfoRead Bytes(const std::string& info, const std::string& root = "") {
    return ReadMetainfo("d" + root + Str("info") + "d" + info + "ee");
}
// 40000 bytes in pieces of 16384 make 3 pieces, and at 20 bytes a SHA-1 hash that is the 60 bytes
// of "pieces". The keys are in sorted order, as bencoding requires, so encoding them again gives
// the same bytes and the same hash.
const std::string kInfo = Str("length") + "i40000e" + Str("name") + Str("a.bin") +
                          Str("piece length") + "i16384e" + Str("pieces") +
                          Str(std::string(60, 'h'));

TEST(CheckListing, ShowsTheListingWithTheBytesHashAndPieces) {
    const MetainfoRead bytes = Bytes(kInfo);
    const std::u16string hash = HexDigest(InfoHashOf(*bytes.info));
    // The tool agrees: nothing changes, and the hash is not another.
    ListingResult listing = Listed(hash);
    CheckedListing checked = CheckListing(listing, bytes, u"a.torrent", nullptr);
    EXPECT_EQ(checked.outcome, ListingOutcome::Show);
    EXPECT_EQ(listing.fields[7], hash);
    EXPECT_EQ(listing.fields[2], u"16KB");
    EXPECT_EQ(listing.fields[3], u"3");
    EXPECT_FALSE(checked.facts.HashDiffers());
    EXPECT_EQ(listing.fileLines, Listed().fileLines);

    // The tool's 32-bit piece length and its own hash give way to the bytes'.
    const MetainfoRead big =
        Bytes(Str("length") + "i6442450944e" + Str("name") + Str("big") + Str("piece length") +
              "i2147483648e" + Str("pieces") + Str(std::string(60, 'h')));
    ListingResult overflowed = Listed(u"ABCDEF0000000000000000000000000000000000");
    overflowed.fields[2] = u"-2,147,483,648Bytes";
    overflowed.fields[3] = u"0";
    checked = CheckListing(overflowed, big, u"big.torrent", nullptr);
    EXPECT_EQ(checked.outcome, ListingOutcome::Show);
    EXPECT_EQ(overflowed.fields[2], u"2.0GB");
    EXPECT_EQ(overflowed.fields[3], u"3");
    EXPECT_EQ(overflowed.fields[7], HexDigest(InfoHashOf(*big.info)));
    EXPECT_EQ(checked.facts.toolInfoHash, u"abcdef0000000000000000000000000000000000");
    EXPECT_TRUE(checked.facts.HashDiffers());
    EXPECT_FALSE(checked.facts.webSeeds);
    EXPECT_TRUE(checked.facts.piecesTooLong);

    // Without the tool's information block there is nothing to correct.
    ListingResult bare;
    bare.fields[0] = u"late";
    checked = CheckListing(bare, bytes, u"a.torrent", nullptr);
    EXPECT_EQ(checked.outcome, ListingOutcome::Show);
    EXPECT_FALSE(bare.fields[2].has_value());
    EXPECT_FALSE(bare.fields[7].has_value());

    // A file that could not be read again leaves the tool's word.
    ListingResult alone = Listed();
    checked = CheckListing(alone, std::nullopt, u"a.torrent", nullptr);
    EXPECT_EQ(checked.outcome, ListingOutcome::Show);
    EXPECT_EQ(alone.fields, Listed().fields);
    EXPECT_FALSE(checked.facts.HashDiffers());
}

// Padding files (marked "p", or named as before the mark) are no files of the user's: not in the
// Files list, not in Total Length. A listing that does not hold one line per file is left alone.
TEST(CheckListing, PaddingFilesAreNeitherListedNorCounted) {
    auto file = [](const std::string& attr, int length, std::vector<std::string> path) {
        std::string d = "d";
        if (!attr.empty()) d += Str("attr") + Str(attr);
        d += Str("length") + "i" + std::to_string(length) + "e" + Str("path") + "l";
        for (const auto& part : path) d += Str(part);
        return d + "ee";
    };
    const std::string files = file("", 5, {"a.txt"}) + file("p", 16379, {".pad", "16379"}) +
                              file("x", 40000, {"b", "c.bin"}) +
                              file("", 9152, {"_____padding_file_1_upgrade"}) +
                              file("", 1000, {"d.txt"}) + file("p", 15384, {".pad", "15384"});
    const MetainfoRead bytes =
        Bytes(Str("files") + "l" + files + "e" + Str("name") + Str("p") + Str("piece length") +
              "i16384e" + Str("pieces") + Str(std::string(100, 'h')));
    ASSERT_TRUE(bytes.info) << bytes.fault;
    auto listed = [&] {
        ListingResult r = Listed(HexDigest(InfoHashOf(*bytes.info)));
        r.fields[0] = u"p";
        r.fields[1] = u"80KB";
        r.fields[6] = u"multi";
        r.fileLines = {u"p/a.txt - 5Bytes",    u"p/.pad/16379 - 15KB",
                       u"p/b/c.bin - 39KB",    u"p/_____padding_file_1_upgrade - 8.9KB",
                       u"p/d.txt - 1000Bytes", u"p/.pad/15384 - 15KB"};
        return r;
    };
    ListingResult listing = listed();
    const CheckedListing checked = CheckListing(listing, bytes, u"p.torrent", nullptr);
    EXPECT_EQ(checked.outcome, ListingOutcome::Show);
    // Every file where the tool writes it, the padding marked (the tool writes no padding).
    std::vector<std::pair<std::u16string, bool>> planned;
    for (const PlannedFile& file : checked.facts.plan->files)
        planned.emplace_back(SlashJoined(file.path), file.padding);
    EXPECT_EQ(planned, (std::vector<std::pair<std::u16string, bool>>{
                           {u"p/a.txt", false},
                           {u"p/.pad/16379", true},
                           {u"p/b/c.bin", false},
                           {u"p/_____padding_file_1_upgrade", true},
                           {u"p/d.txt", false},
                           {u"p/.pad/15384", true}}));
    EXPECT_EQ(listing.fileLines,
              (std::vector<std::u16string>{u"p/a.txt - 5Bytes", u"p/b/c.bin - 39KB",
                                           u"p/d.txt - 1000Bytes"}));
    EXPECT_EQ(listing.fields[1], u"40KB");  // 41,005 bytes of content
    EXPECT_EQ(listing.fields[6], u"multi");

    ListingResult cut = listed();  // a listing short of lines: nothing is matched by place
    const TextLines all = cut.fileLines;
    cut.fileLines = {};
    for (std::size_t i = 0; i + 1 < all.size(); ++i) cut.fileLines.Add(all[i]);
    CheckListing(cut, bytes, u"p.torrent", nullptr);
    EXPECT_EQ(cut.fileLines.size(), 5u);
    EXPECT_EQ(cut.fields[1], u"80KB");
}

TEST(CheckListing, RefusesWhatTheToolCannotDownloadAndSaysWhy) {
    struct Case {
        const char* what;
        bool notATorrent;
        bool unreadable;
        MetainfoRead bytes;
        ListingOutcome outcome;
        std::u16string sentence;
    };
    MetainfoRead tooLarge;
    tooLarge.tooLarge = true;
    tooLarge.fault = "it is larger than 64 MB";
    const MetainfoRead v2 =
        Bytes(Str("file tree") + "d1:ad0:d6:lengthi5eeee" + Str("meta version") + "i2e" +
              Str("name") + Str("a") + Str("piece length") + "i16384e");
    const Case cases[] = {
        {"over the limit, whatever the tool said", true, false, tooLarge, ListingOutcome::Refused,
         u"Cannot open file \"a.torrent\": it is larger than 64 MB."},
        {"the tool's own verdict", true, false, ReadMetainfo("x"), ListingOutcome::NotATorrent,
         u""},
        {"v2 only", false, true, v2, ListingOutcome::Refused, kV2OnlyText},
        {"unreadable to the tool", false, true, Bytes(kInfo), ListingOutcome::Refused,
         u"Cannot open file \"a.torrent\"."},
        {"malformed bytes the tool listed", false, false, ReadMetainfo("d4:infod" + kInfo + "ee!"),
         ListingOutcome::Refused,
         u"Cannot open file \"a.torrent\": bytes follow the end of its data (at byte " +
             U(std::to_string(("d4:infod" + kInfo + "ee").size())) + u")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingResult listing = Listed();
        listing.notATorrent = c.notATorrent;
        listing.unreadable = c.unreadable;
        CheckedListing checked = CheckListing(listing, c.bytes, u"a.torrent", nullptr);
        EXPECT_EQ(checked.outcome, c.outcome);
        EXPECT_EQ(checked.sentence, c.sentence);
    }
}

TEST(CheckListing, AnotherHashIsToldOnceWithWebSeedsAndRefusedWithout) {
    const std::string unsorted = Str("name") + Str("a.bin") + Str("length") + "i40000e" +
                                 Str("piece length") + "i16384e" + Str("pieces") +
                                 Str(std::string(60, 'h'));
    for (bool webSeeds : {false, true}) {
        SCOPED_TRACE(webSeeds);
        const MetainfoRead bytes =
            Bytes(unsorted, webSeeds ? Str("url-list") + Str("http://127.0.0.1:1/") : "");
        ASSERT_TRUE(bytes.info.has_value());
        EXPECT_FALSE(bytes.info->infoCanonical);
        ListingResult listing = Listed(u"2222222222222222222222222222222222222222");
        CheckedListing checked = CheckListing(listing, bytes, u"a.torrent", nullptr);
        EXPECT_TRUE(checked.facts.HashDiffers());
        EXPECT_EQ(checked.facts.webSeeds, webSeeds);
        EXPECT_NE(OtherHashWarning(checked.facts).find(u"2222222222222222222222222222222222222222"),
                  std::u16string::npos);
        EXPECT_NE(OtherHashRefusal(checked.facts).find(u"no web seeds"), std::u16string::npos);
    }
}

// Bytes read without their hash where they are canonical take the tool's, which hashed those
// same bytes (the real tool's agreement is the differential suite's); bytes that are not
// canonical are hashed as they are read. Only a whole hash is the tool's: where the listing
// gives none, the bytes are read again with theirs.
TEST(CheckListing, TheToolsHashStandsOnlyForCanonicalBytes) {
    const std::string unsorted = Str("name") + Str("a.bin") + Str("length") + "i40000e" +
                                 Str("piece length") + "i16384e" + Str("pieces") +
                                 Str(std::string(60, 'h'));
    const std::u16string tools = u"3333333333333333333333333333333333333333";
    for (const std::string& info : {kInfo, unsorted}) {
        const std::string file = "d" + Str("info") + "d" + info + "ee";
        const MetainfoRead bytes = ReadMetainfo(file, InfoHashing::UnlessCanonical);
        ASSERT_TRUE(bytes.info.has_value());
        const bool canonical = info == kInfo;
        EXPECT_EQ(bytes.info->infoCanonical, canonical);
        EXPECT_EQ(bytes.info->infoHash.has_value(), !canonical);
        EXPECT_TRUE(bytes.info->infoBytes.empty());  // not kept either
        ListingResult listing = Listed(tools);
        const CheckedListing checked = CheckListing(listing, bytes, u"a.torrent", nullptr);
        const std::u16string own = HexDigest(Sha1("d" + info + "e"));
        EXPECT_EQ(checked.facts.infoHash, canonical ? tools : own);
        EXPECT_EQ(listing.fields[kInfoHash], checked.facts.infoHash);
        EXPECT_EQ(checked.facts.HashDiffers(), !canonical);
    }
    struct Case {
        std::optional<std::u16string> shown;
        bool whole;
    };
    const Case cases[] = {
        {tools, true},
        {u"  ABCDEF0000000000000000000000000000000000 ", true},  // as the reader may leave it
        {tools.substr(1), false},
        {u"333333333333333333333333333333333333333g", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        ListingResult listing = Listed();
        listing.fields[kInfoHash] = c.shown;
        EXPECT_EQ(ListsTheHash(listing), c.whole) << (c.shown ? testing::U8(*c.shown) : "none");
    }
}

// A comment can hold lines that look like the creator's or the date's: the bytes say where each
// text ends, and it is shown in one line, in the tool's form.
TEST(CheckListing, RawTextsAreShownFromTheBytesInTheToolsForm) {
    struct Case {
        const char* what;
        std::string root;
        std::optional<std::u16string> comment, creator, date;
    };
    const Case cases[] = {
        {"a comment that holds the other lines",
         Str("comment") +
             Str("a\r\nCreated By: forged\nCreation Date: Tue, 14 Nov 2023 22:13:20 GMT"),
         u"a Created By: forged Creation Date: Tue, 14 Nov 2023 22:13:20 GMT", std::nullopt,
         std::nullopt},
        {"comment.utf-8 before comment, creator, date",
         Str("comment") + Str("plain") + Str("comment.utf-8") + Str("  \xc3\xa9t\xc3\xa9\n\n") +
             Str("created by") + Str("maker\x01") + Str("creation date") + "i1700000000e",
         u"\u00e9t\u00e9", u"maker%01", u"Tue, 14 Nov 2023 22:13:20 GMT"},
        {"comment.utf-8 that is no text",
         Str("comment") + Str("plain") + Str("comment.utf-8") + "i1e", u"plain", std::nullopt,
         std::nullopt},
        {"texts the tool prints no line for",
         Str("comment") + Str("") + Str("creation date") + "i0e", std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListingResult listing = Listed();
        listing.fields[4] = u"Tue, 14 Nov 2023 22:13:20 GMT";  // as a comment imitated it
        listing.fields[5] = u"forged";
        CheckListing(listing, Bytes(kInfo, c.root), u"a.torrent", nullptr);
        EXPECT_EQ(listing.fields[8], c.comment);
        EXPECT_EQ(listing.fields[5], c.creator);
        EXPECT_EQ(listing.fields[4], c.date);
    }
}

TEST(ToolTexts, DatesAndTextsInTheToolsForm) {
    // Times are UTC. 253402300799 is the last second of the year 9999, and one second more gives
    // no text. Zero and negative times give none either, and the row for 951782400 checks the leap
    // day of 2000.
    const std::pair<int64_t, std::optional<std::u16string>> dates[] = {
        {1700000000, u"Tue, 14 Nov 2023 22:13:20 GMT"},
        {1, u"Thu, 01 Jan 1970 00:00:01 GMT"},
        {951782400, u"Tue, 29 Feb 2000 00:00:00 GMT"},
        {253402300799, u"Fri, 31 Dec 9999 23:59:59 GMT"},
        {0, std::nullopt},
        {-5, std::nullopt},
        {253402300800, std::nullopt},
    };
    for (const auto& [seconds, text] : dates) EXPECT_EQ(ToolDateText(seconds), text) << seconds;
    // The text is judged as a whole. If it is valid UTF-8 without forbidden control characters, it
    // stays as it is; tab, line breaks, backspace and form feed are allowed. One bad byte makes
    // the whole text percent-encoded, so in "a b\x01" the harmless space turns into %20 as well.
    // The row with the bytes F4 90 80 80 lies above U+10FFFF, the last code point.
    const std::pair<std::string, std::string> texts[] = {
        {"plain text", "plain text"},
        {"tab\tand\r\nbreaks\b\f", "tab\tand\r\nbreaks\b\f"},
        {"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80"},
        {"a b\x01", "a%20b%01"},
        {std::string("nul\0", 4), "nul%00"},
        {"del\x7f", "del%7F"},
        {"\xff", "%FF"},
        {"\xc3", "%C3"},
        {"\xed\xa0\x80", "%ED%A0%80"},  // a surrogate
        {"\xc0\xaf", "%C0%AF"},         // an overlong slash
        {"\xf4\x90\x80\x80", "%F4%90%80%80"},
        {"-._~", "-._~"},
    };
    for (const auto& [raw, shown] : texts) EXPECT_EQ(ToolShownText(raw), shown) << raw;
}

}  // namespace
}  // namespace quarvel
