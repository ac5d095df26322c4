#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include "output/ListingReader.h"
#include "output/Paths.h"
#include "output/Text.h"
#include "support/ListingKeys.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

using namespace std::literals;

// The order sets the field indices: 0 is the name, 1 the total length, 7 the info hash, 8 the
// comment.
const std::array<std::u16string, kDetailFieldCount> kKeys = testing::ListingKeys();

const std::u16string kTorrent = u"/t/photos.torrent";
// The folder proposed for it ends in the platform's delimiter.
const std::u16string kFolder = kTorrent + u".download" + kPathDelimiter;

ListingResult Read(const std::u16string& text) {
    return ReadListing(text, kKeys, kTorrent);
}

TEST(ReadListing, WorkedExample) {
    std::u16string text =
        u"Name: photos\r\n"
        u"Total Length: 1.5MiB (1,572,864)\r\n"
        u"Piece Length: 256KiB\r\n"
        u"The Number of Pieces: 6\r\n"
        u"Comment: holiday\r\n"
        u"Announce:\r\n"
        u" tracker-a\r\n"
        u" tracker-b\r\n"
        u"idx|path/length\r\n"
        u"===+=====\r\n"
        u"  1|./photos/a.jpg\r\n"
        u"   |1MiB (1,048,576)\r\n"
        u"---+-----\r\n"
        u"  2|./photos/b.jpg\r\n"
        u"   |512KiB (524,288)\r\n"
        u"---+-----\r\n"
        u">>>\r\n";
    ListingResult r = Read(text);
    EXPECT_EQ(r.fields[0], u"photos");
    // The bracketed byte count is dropped and the unit loses its "i": "1.5MiB (1,572,864)" becomes
    // "1.5MB".
    EXPECT_EQ(r.fields[1], u"1.5MB");
    EXPECT_EQ(r.fields[2], u"256KB");
    EXPECT_EQ(r.fields[3], u"6");
    EXPECT_EQ(r.fields[8], u"holiday");
    // A key that never occurs leaves its field without a value, which differs from a key with
    // nothing after it: that gives an empty string.
    for (int k : {4, 5, 6, 7}) EXPECT_FALSE(r.fields[k].has_value()) << k;
    EXPECT_EQ(r.announceLines, (std::vector<std::u16string>{u"tracker-a", u"tracker-b"}));
    // A numbered row starts an entry without its leading "./"; the row below it, blank before the
    // bar, adds " - " and the size. Ruler rows such as "---+-----" have no bar and add nothing.
    EXPECT_EQ(r.fileLines,
              (std::vector<std::u16string>{u"photos/a.jpg - 1MB", u"photos/b.jpg - 512KB"}));
    // Each section was closed inside the text: the announce list by the "idx" line, the file list
    // by ">>>".
    EXPECT_TRUE(r.announceCaretAtStart);
    EXPECT_TRUE(r.filesCaretAtStart);
    EXPECT_FALSE(r.notATorrent);
    EXPECT_EQ(r.proposedFolder, kFolder);
}

TEST(ReadListing, EmptyTextYieldsNothingAtAll) {
    ListingResult r = Read(u"");
    for (const auto& f : r.fields) EXPECT_FALSE(f.has_value());
    EXPECT_TRUE(r.announceLines.empty());
    EXPECT_TRUE(r.fileLines.empty());
    // An empty text proposes no folder, while one holding just line breaks or a NUL does, as
    // LineBreaksAndNul shows.
    EXPECT_FALSE(r.proposedFolder.has_value());
    EXPECT_FALSE(r.notATorrent);
}

TEST(ReadListing, NotATorrentLineStopsReadingAndProposesNoFolder) {
    ListingResult first =
        Read(u"This file is neither Torrent nor Metalink file. Skipping.\nName: x\n");
    // More text may follow the sentence on its line, here " Skipping.", and the name below is not
    // read.
    EXPECT_TRUE(first.notATorrent);
    EXPECT_FALSE(first.fields[0].has_value());
    EXPECT_FALSE(first.proposedFolder.has_value());

    ListingResult later =
        Read(u"Name: a\nThis file is neither Torrent nor Metalink file.\nName: b\nMode: m\n");
    EXPECT_TRUE(later.notATorrent);
    // What was read before the sentence stays: the name is still "a", not "b", and Mode is never
    // reached.
    EXPECT_EQ(later.fields[0], u"a");
    EXPECT_FALSE(later.fields[6].has_value());
    EXPECT_FALSE(later.proposedFolder.has_value());

    // Only at the very start of a line, exactly, and whole.
    for (const char16_t* line : {u"x This file is neither Torrent nor Metalink file.",
                                 u" This file is neither Torrent nor Metalink file.",
                                 u"this file is neither Torrent nor Metalink file.",
                                 u"This file is neither Torrent nor Metalink file"}) {
        ListingResult r = Read(line);
        EXPECT_FALSE(r.notATorrent) << testing::U8(line);
        EXPECT_TRUE(r.proposedFolder.has_value());
    }
}

// One row a case: the listing, then what Edit1 and the two memos hold afterwards.
struct ListingCase {
    std::u16string_view text;
    // No value means no Name line was read; an empty string means one was read with nothing after
    // the colon.
    std::optional<std::u16string> name;
    std::vector<std::u16string> announce;
    std::vector<std::u16string> files;
};

// Keys match by case and at the start of a line, and the last Name wins. An announce entry must
// start with a space and loses its outer blanks, so a space and a tab alone give an empty entry;
// an empty line, or one starting with a tab, ends the section.
TEST(ReadListing, KeysSectionsAndRows) {
    const std::u16string files = u"idx|path/length\n";
    // In file rows the number must be above zero with no blank after it, though "$7" passes. One
    // leading "./" goes, so "././f" gives "./f". A rejected row leaves the previous entry current:
    // after "1|./a", "|1MiB" and "0|b", the row "|2MiB" still adds to "a", giving "a - 1MB - 2MB".
    // A Name line inside the section fills its field and the rows go on, but an Announce line ends
    // them.
    const ListingCase cases[] = {
        {u"Name:", u"", {}, {}},
        {u"Name: a\nName:", u"", {}, {}},
        {u"Name:x", u"x", {}, {}},
        {u"Name: \t x \t ", u"x \t ", {}, {}},  // a name keeps its trailing blanks
        {u" Name: x", std::nullopt, {}, {}},
        {u"name: x", std::nullopt, {}, {}},
        {u"Name: a\nName: b", u"b", {}, {}},
        {u"Announce: inline\n a \n\tb", std::nullopt, {u"a"}, {}},
        {u"Announce:\n \t\n", std::nullopt, {u""}, {}},
        {u"Announce:\n\n b", std::nullopt, {}, {}},
        {u"Announce:\n a\nAnnounce:\n b", std::nullopt, {u"a", u"b"}, {}},
        {u"Announce:\n Name: x", std::nullopt, {u"Name: x"}, {}},
        {u"Announce:\n a\n\r b", std::nullopt, {u"a"}, {}},  // LF CR: an empty line between
        {u"idx|path/length\n0|a\nx|b\n-1|c\n1 |d\nno bar\n", std::nullopt, {}, {}},
        {u"idx|path/length\n1|\n2|./\n3|.//e\n4|././f\n5| ./g \n6|h|i\n$7|j",
         std::nullopt,
         {},
         {u"", u"", u"/e", u"./f", u"g ", u"h|i", u"j"}},
        {u"idx|path/length\n1|./a\n|1MiB (1,048,576)", std::nullopt, {}, {u"a - 1MB"}},
        {u"idx|path/length\n1|./a\n|1MiB\n0|b\n|2MiB", std::nullopt, {}, {u"a - 1MB - 2MB"}},
        {u"idx|path/length\n1|a\n| 3MiB", std::nullopt, {}, {u"a -  3MB"}},
        {u"idx|path/length\n|1MiB\n1|a", std::nullopt, {}, {u"a"}},  // size row before any file
        {u"idx|path/length\n1|a\n >>>\n2|b", std::nullopt, {}, {u"a", u"b"}},
        {u"idx|path/length\n1|a\n>>>\n2|b", std::nullopt, {}, {u"a"}},
        {u"idx|path/length\n1|a\nName: n|x\n2|b", u"n|x", {}, {u"a", u"b"}},
        {u"idx|path/length\n1|a\nAnnounce:\n t\n2|b", std::nullopt, {u"t"}, {u"a"}},
        {u"Announce:\n t\nidx|path/length\n1|a", std::nullopt, {u"t"}, {u"a"}},
        {u"Name: a\0Name: b"sv, u"a", {}, {}},  // nothing after a NUL is read
        {u"Name: a\rName: b\r\n", u"b", {}, {}},
    };
    for (const auto& c : cases) {
        // Built from the view, so its length counts and the NUL inside one case reaches
        // ReadListing; a plain pointer would cut the text there.
        std::u16string text(c.text);
        ListingResult r = Read(text);
        SCOPED_TRACE(testing::U8(text));
        EXPECT_EQ(r.fields[0], c.name);
        EXPECT_EQ(r.announceLines, c.announce);
        EXPECT_EQ(r.fileLines, c.files);
        EXPECT_TRUE(r.proposedFolder.has_value());
    }
}

// Lines of every length, each kind of break, and control characters (and characters whose low
// byte is a line break's) that end no line among them: each line is read whole (the line scan
// takes many characters at a time).
TEST(ReadListing, LinesOfEveryLengthAndBreak) {
    const std::u16string_view breaks[] = {u"\n", u"\r\n", u"\r"};
    std::u16string text = u"Announce:\n";
    std::vector<std::u16string> rows;
    for (std::size_t length = 0; length < 70; ++length) {
        std::u16string row = u" ";
        for (std::size_t i = 0; i < length; ++i)
            row += i % 7 == 3    ? u'\t'
                   : i % 11 == 5 ? u'\x01'
                   : i % 13 == 8 ? u'\u9A0A'
                   : i % 17 == 9 ? u'\uFF0D'
                                 : static_cast<char16_t>(u'a' + i % 26);
        text += row;
        text += breaks[length % std::size(breaks)];
        rows.push_back(Trim(row));
    }
    EXPECT_EQ(Read(text).announceLines, rows);
}

TEST(ReadListing, CaretFlagsFollowTheLastChangeToEachList) {
    // Sections that run to the end of the listing set no flag.
    ListingResult open = Read(u"Announce:\n a\nidx|path/length\n1|x");
    // The "idx" line ended the announce section and set its flag; the file section ran to the end
    // of the text.
    EXPECT_TRUE(open.announceCaretAtStart);
    EXPECT_FALSE(open.filesCaretAtStart);

    ListingResult closed = Read(u"idx|path/length\n1|x\n>>>\n");
    EXPECT_TRUE(closed.filesCaretAtStart);

    // Switching from the file section to the announce section does not set the files flag.
    ListingResult switched = Read(u"idx|path/length\n1|x\nAnnounce:\n t");
    EXPECT_FALSE(switched.filesCaretAtStart);
    EXPECT_FALSE(switched.announceCaretAtStart);

    // A second section adds lines after the end of the first and clears the flag again.
    ListingResult again = Read(u"Announce:\n a\n\nAnnounce:\n b");
    // The empty line after "a" sets the flag, then adding "b" clears it, and no line ends the
    // second section.
    EXPECT_FALSE(again.announceCaretAtStart);
    EXPECT_EQ(again.announceLines, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(ReadListing, LineBreaksAndNul) {
    ListingResult breaks = Read(u"\r\n\n\r");
    for (const auto& f : breaks.fields) EXPECT_FALSE(f.has_value());
    EXPECT_EQ(breaks.proposedFolder, kFolder);

    // Made by count because a literal holding just a NUL would convert to an empty string, which
    // is the other case.
    ListingResult nul = Read(std::u16string(1, u'\0'));
    for (const auto& f : nul.fields) EXPECT_FALSE(f.has_value());
    EXPECT_EQ(nul.proposedFolder, kFolder);
}

TEST(ReadListing, SizesOfTheTwoLengthFieldsAreNormalised) {
    // The keys come in another order than the fields, so each value must be placed by its key. The
    // size text is kept, not worked out again: 300,003 bytes are about 292.97KiB, yet the result
    // is "292KB".
    ListingResult r = Read(
        u"Total Length: 292KiB (300,003)\nPiece Length: 256KiB\nThe Number of Pieces: 2\n"
        u"Info Hash: 859af786\nMode: multi\nCreated By: me\nCreation Date: today\n");
    EXPECT_EQ(r.fields[1], u"292KB");
    EXPECT_EQ(r.fields[2], u"256KB");
    EXPECT_EQ(r.fields[3], u"2");
    EXPECT_EQ(r.fields[4], u"today");
    EXPECT_EQ(r.fields[5], u"me");
    EXPECT_EQ(r.fields[6], u"multi");
    EXPECT_EQ(r.fields[7], u"859af786");
}

}  // namespace
}  // namespace quarvel
