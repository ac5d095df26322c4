// The tool's information block: every field taken from the one place the tool can have printed
// it, whatever raw text a torrent holds.
#include <algorithm>
#include <optional>

#include "output/ListingParts.h"
#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel::listing {

using namespace std::literals;

namespace {

// What the magnet line states: the info hash (hex) and the trackers, percent-decoded.
struct Magnet {
    std::u16string infoHash;
    std::vector<std::u16string> trackers;
};

// Strict: the tool percent-encodes every byte beyond ASCII, so a raw one means the line is not its.
std::optional<std::u16string> DecodeToolEscapes(std::u16string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexDigit(text[i + 1]);
            int lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (text[i] < 0x80) {
            bytes.push_back(static_cast<char>(text[i]));
        } else {
            return std::nullopt;
        }
    }
    return Utf8ToUtf16(bytes);
}

std::optional<Magnet> ReadMagnet(std::u16string_view line) {
    constexpr std::u16string_view kPrefix = u"Magnet URI: magnet:?";
    if (!StartsWith(line, kPrefix)) return std::nullopt;
    Magnet magnet;
    std::u16string_view query = line.substr(kPrefix.size());
    while (!query.empty()) {
        std::size_t amp = query.find(u'&');
        std::u16string_view item = query.substr(0, amp);
        query = amp == std::u16string_view::npos ? u""sv : query.substr(amp + 1);
        if (StartsWith(item, u"tr="sv)) {
            std::optional<std::u16string> tracker = DecodeToolEscapes(item.substr(3));
            if (!tracker) return std::nullopt;
            magnet.trackers.push_back(std::move(*tracker));
        } else if (StartsWith(item, u"xt=urn:btih:"sv)) {
            magnet.infoHash = item.substr(12);
        }
    }
    return magnet;
}

// The creation date as the tool writes it: "Tue, 14 Nov 2023 22:13:20 GMT".
bool IsDateLine(std::u16string_view line, std::u16string_view key) {
    if (!StartsWith(line, key)) return false;
    std::u16string_view date = TrimView(line.substr(key.size()));
    if (date.size() < 29) return false;
    auto letter = [&](std::size_t i) {
        return i < date.size() &&
               ((date[i] >= u'A' && date[i] <= u'Z') || (date[i] >= u'a' && date[i] <= u'z'));
    };
    auto digit = [&](std::size_t i) {
        return i < date.size() && date[i] >= u'0' && date[i] <= u'9';
    };
    if (!(letter(0) && letter(1) && letter(2) && date.substr(3, 2) == u", "sv && digit(5) &&
          digit(6) && date.substr(7, 1) == u" "sv && letter(8) && letter(9) && letter(10) &&
          date.substr(11, 1) == u" "sv))
        return false;
    std::size_t at = 12;
    while (digit(at)) ++at;  // the year
    std::u16string_view time = date.substr(at);
    return at > 12 && time.size() == 13 && time[0] == u' ' && digit(at + 1) && digit(at + 2) &&
           time[3] == u':' && digit(at + 4) && digit(at + 5) && time[6] == u':' && digit(at + 7) &&
           digit(at + 8) && time.substr(9) == u" GMT"sv;
}

// A text of several lines shown in one line: its lines joined by a space.
std::u16string JoinLines(const Lines& lines, std::size_t first, std::size_t end,
                         std::size_t keyLength) {
    std::u16string joined(lines[first].substr(keyLength));
    for (std::size_t i = first + 1; i < end; ++i) {
        joined += u' ';
        joined += lines[i];
    }
    return joined;
}

// The tracker rows between the "Announce:" line and the info hash, read against the exact
// tracker texts of the magnet line: each row is " tracker" for every tracker of one tier, and a
// tracker's own line breaks continue its row. Returns the line after the rows, or nothing when
// the lines do not spell out exactly these trackers.
std::optional<std::size_t> MatchTrackerRows(const Lines& lines, std::size_t first,
                                            const std::vector<std::u16string>& trackers,
                                            TextLines& rows) {
    std::size_t at = first;
    std::size_t column = 0;  // where the next " tracker" starts in lines[at]
    std::u16string row;
    for (const std::u16string& tracker : trackers) {
        if (at >= lines.size()) return std::nullopt;
        std::u16string_view line = lines[at];
        if (column >= line.size() || line[column] != u' ') return std::nullopt;
        ++column;
        if (!row.empty()) row += u' ';
        // The tracker's own lines, as the line split sees them.
        bool firstPiece = true;
        bool ok = true;
        ForEachLine(tracker, [&](std::u16string_view piece) {
            if (!firstPiece) {
                if (column != lines[at].size() || ++at >= lines.size()) return ok = false;
                column = 0;
                row += u' ';
            }
            firstPiece = false;
            if (lines[at].substr(column, piece.size()) != piece) return ok = false;
            column += piece.size();
            row += piece;
            return true;
        });
        if (!ok) return std::nullopt;
        if (column == lines[at].size()) {
            rows.Add(TrimView(row));
            row.clear();
            ++at;
            column = 0;
        }
    }
    if (column != 0) return std::nullopt;
    return at;
}

// Rows as the line rules read them: every line that begins with a space.
std::size_t SpacedRows(const Lines& lines, std::size_t first, TextLines& rows) {
    std::size_t at = first;
    for (; at < lines.size() && !lines[at].empty() && lines[at][0] == u' '; ++at)
        rows.Add(TrimView(lines[at]));
    return at;
}

struct Keys {
    const std::array<std::u16string, kDetailFieldCount>& text;
    bool At(const Lines& lines, std::size_t i, std::size_t field) const {
        return i < lines.size() && StartsWith(lines[i], text[field]);
    }
};

// Info Hash, Piece Length, The Number of Pieces and Total Length, in this order, from at.
bool FixedLinesAt(const Lines& lines, std::size_t at, const Keys& keys) {
    return keys.At(lines, at, kInfoHash) && keys.At(lines, at + 1, kPieceLength) &&
           keys.At(lines, at + 2, kPieces) && keys.At(lines, at + 3, kTotalLength);
}

bool SameHex(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (HexDigit(a[i]) < 0 || HexDigit(a[i]) != HexDigit(b[i])) return false;
    }
    return true;
}

// Finds the tool's own mode line and four fixed lines in a listing with a magnet line. Raw
// text (a comment or creator before the block, web seeds and nodes after it) can hold a whole
// copy of the block, so each part is taken from where only the tool can have put it:
// - the tool's Info Hash line holds the hash of its magnet line, and after its Total Length
//   line comes "URL List:", "Nodes:" or the Name line, and from there to the Name line only
//   those sections and their rows (lines that begin with a space). A copy inside a comment is
//   followed by the tool's own lines instead; so the first such place is the tool's. Where a
//   web seed's own line breaks spoil its rows, the first place whose hash and next line fit.
// - the tracker rows end at the Info Hash line and spell out exactly the magnet's trackers,
//   after "Announce:" and the mode line. Their characters add up to a known count whatever the
//   tiers, so where they begin is looked up, not searched for.
// Every step is linear in the listing's size, whatever the text holds.
void FindBlockByMagnet(const Lines& lines, std::size_t begin, std::size_t nameLine,
                       const Keys& keys, const Magnet& magnet, std::size_t& mode,
                       std::size_t& fixed, TextLines& rows) {
    // Where the sections after Total Length can begin so that they run cleanly to the name.
    std::size_t cleanStarts[3] = {nameLine, nameLine, nameLine};
    auto rowsBefore = [&](std::size_t end) {
        while (end > begin && !lines[end - 1].empty() && lines[end - 1][0] == u' ') --end;
        return end;
    };
    std::size_t at = rowsBefore(nameLine);
    if (at > begin && lines[at - 1] == u"Nodes:"sv) {
        cleanStarts[1] = at - 1;
        at = rowsBefore(at - 1);
    }
    if (at > begin && lines[at - 1] == u"URL List:"sv) cleanStarts[2] = at - 1;

    auto hashLine = [&](std::size_t i) {
        return keys.At(lines, i, kInfoHash) &&
               SameHex(TrimView(lines[i].substr(keys.text[kInfoHash].size())), magnet.infoHash);
    };
    auto nextFits = [&](std::size_t j) {
        return j == nameLine || lines[j] == u"URL List:"sv || lines[j] == u"Nodes:"sv;
    };
    std::size_t firstFit = nameLine;
    std::size_t clean = nameLine;
    for (std::size_t i = begin; i + 4 <= nameLine; ++i) {
        if (!hashLine(i) || !FixedLinesAt(lines, i, keys) || !nextFits(i + 4)) continue;
        if (firstFit == nameLine) firstFit = i;
        const std::size_t next = i + 4;
        if (next == cleanStarts[0] || next == cleanStarts[1] || next == cleanStarts[2]) {
            clean = i;
            break;
        }
    }
    const std::size_t anchor = clean < nameLine ? clean : firstFit;
    if (anchor == nameLine) return;

    // The rows' characters: a space and each tracker's text without its line breaks.
    std::size_t rowChars = 0;
    for (const std::u16string& tracker : magnet.trackers) {
        rowChars += 1;
        for (char16_t c : tracker) rowChars += (c != u'\r' && c != u'\n') ? 1 : 0;
    }
    std::vector<std::size_t> before(anchor - begin + 1, 0);  // characters of lines [begin, i)
    for (std::size_t i = begin; i < anchor; ++i)
        before[i - begin + 1] = before[i - begin] + lines[i].size();
    if (before.back() < rowChars) return;
    const std::size_t want = before.back() - rowChars;
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(before.begin(), before.end(), want) - before.begin());
    if (first >= before.size() || before[first] != want) return;
    const std::size_t rowsStart = begin + first;
    if (rowsStart < begin + 2 || lines[rowsStart - 1] != u"Announce:"sv ||
        !keys.At(lines, rowsStart - 2, kMode))
        return;
    TextLines found;
    std::optional<std::size_t> after = MatchTrackerRows(lines, rowsStart, magnet.trackers, found);
    if (!after || *after != anchor) return;
    mode = rowsStart - 2;
    fixed = anchor;
    rows = std::move(found);
}

}  // namespace

// Reads the block the tool (aria2 1.36 and 1.37) prints after "*** BitTorrent File Information
// ***". Its order is fixed:
//   Comment: TEXT            only when there is one; raw
//   Creation Date: DATE      only when there is one; "Tue, 14 Nov 2023 22:13:20 GMT"
//   Created By: TEXT         only when there is one; raw
//   Mode: single|multi
//   Announce:
//    TRACKER TRACKER ...     one row a tier, each tracker after a space; raw
//   Info Hash: HEX
//   Piece Length: SIZE
//   The Number of Pieces: N
//   Total Length: SIZE (BYTES)
//   URL List: / Nodes:       only when there are some; rows after a space; raw
//   Name: NAME
//   Magnet URI: magnet:?xt=urn:btih:HEX&dn=NAME&tr=TRACKER...   every byte but A-Z a-z 0-9 - . _ ~
//                                                               percent-encoded
//   Files:
//   idx|path/length, then a row and a size row for each file, between separators
// "Raw" text is printed as the torrent holds it, line breaks (LF, CR) included, so it can look
// like any of these lines. The name and the file paths hold no control characters, so each is
// one line. Every line is therefore taken from the one place the tool can have printed it:
// the file table is the last one; the name stands before the magnet line; the trackers are
// those the magnet line spells out; the mode, the tracker rows and the four fixed lines after
// them stand together; a raw text runs up to the next line that can follow it.
ListingResult ReadInformation(const Lines& lines, std::size_t begin, const KeyTexts& keyTexts) {
    const Keys keys{keyTexts};
    ListingResult result;
    const std::size_t n = lines.size();

    // The file table is the last one printed; file paths hold no line breaks.
    std::size_t table = n;
    for (std::size_t i = n; i-- > begin;) {
        if (StartsWith(lines[i], kFilesHeader)) {
            table = i;
            break;
        }
    }
    if (table < n) {
        // Room for every line at once, not grown towards them (each step a copy, the one before
        // held the while): a file's line is at most its rows' units, a size a little longer.
        std::size_t rowUnits = 0, rowCount = 0;
        for (std::size_t i = table + 1; i < n; ++i) {
            const std::u16string_view line = lines[i];
            if (line.empty() || line[0] == u'-' || line[0] == u'=') continue;
            rowUnits += line.size() + 3 + kNormalizedSizeGrowth + 1;
            ++rowCount;
        }
        result.fileLines.Reserve(rowCount / 2 + 1, rowUnits);
        ListingSection section = ListingSection::lsFiles;
        FileRows rows(result);
        for (std::size_t i = table + 1; i < n && section == ListingSection::lsFiles; ++i)
            rows.Read(lines[i], section);
    }

    // Name and the magnet line come right before the file table, after every raw text.
    std::optional<Magnet> magnet;
    std::size_t nameLine = table;
    for (std::size_t i = table; i-- > begin;) {
        if (!magnet && StartsWith(lines[i], u"Magnet URI:"sv)) magnet = ReadMagnet(lines[i]);
        if (keys.At(lines, i, kName)) {
            nameLine = i;
            break;
        }
    }
    if (nameLine < table)
        result.fields[kName] = FieldValue(kName, lines[nameLine].substr(keys.text[kName].size()));

    // The mode line, "Announce:", the tracker rows, and the four fixed lines after them.
    std::size_t mode = n;
    std::size_t fixed = n;
    if (magnet) {
        FindBlockByMagnet(lines, begin, nameLine, keys, *magnet, mode, fixed, result.announceLines);
    } else {
        // An older form without a magnet line: the first place where all of these stand in
        // order. Each try reads only the rows after its own "Announce:", so this stays linear.
        for (std::size_t i = begin; i + 1 < nameLine; ++i) {
            if (!keys.At(lines, i, kMode) || lines[i + 1] != u"Announce:"sv) continue;
            TextLines rows;
            std::size_t after = SpacedRows(lines, i + 2, rows);
            if (!FixedLinesAt(lines, after, keys)) continue;
            mode = i;
            fixed = after;
            result.announceLines = std::move(rows);
            break;
        }
    }
    if (mode == n) return result;
    result.announceCaretAtStart = true;  // the rows always end at the info hash
    result.fields[kMode] = FieldValue(kMode, lines[mode].substr(keys.text[kMode].size()));
    const std::size_t fixedFields[] = {kInfoHash, kPieceLength, kPieces, kTotalLength};
    for (std::size_t j = 0; j < 4; ++j) {
        std::size_t k = fixedFields[j];
        result.fields[k] = FieldValue(k, lines[fixed + j].substr(keys.text[k].size()));
    }

    // Before the mode line: an optional comment, creation date and creator, in this order. The
    // comment and the creator are raw and may span lines. The date is the tool's own, one line
    // in a fixed form, followed by the creator or the mode line: where there is one, the
    // comment runs up to it. Otherwise the comment runs up to the first creator line.
    std::size_t date = mode;
    for (std::size_t i = begin; i < mode && date == mode; ++i) {
        if (IsDateLine(lines[i], keys.text[kCreationDate]) &&
            (i + 1 == mode || keys.At(lines, i + 1, kCreatedBy)))
            date = i;
    }
    std::size_t i = begin;
    if (keys.At(lines, i, kComment)) {
        std::size_t end = i + 1;
        if (date < mode) {
            end = date;
        } else {
            while (end < mode && !keys.At(lines, end, kCreatedBy)) ++end;
        }
        result.fields[kComment] = Trim(JoinLines(lines, i, end, keys.text[kComment].size()));
        i = end;
    }
    if (date < mode && i == date) {
        result.fields[kCreationDate] =
            FieldValue(kCreationDate, lines[i].substr(keys.text[kCreationDate].size()));
        ++i;
    }
    if (i < mode && keys.At(lines, i, kCreatedBy)) {
        result.fields[kCreatedBy] = Trim(JoinLines(lines, i, mode, keys.text[kCreatedBy].size()));
    }
    return result;
}

}  // namespace quarvel::listing
