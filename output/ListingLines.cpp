// The listing's file table and fields, and the line rules for a listing without the tool's
// information block.
#include <algorithm>
#include <iterator>

#include "output/ListingParts.h"
#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel::listing {

using namespace std::literals;

namespace {

// Whether a file row's index is above zero, as IntFromText reads it; the tool's own (up to nine
// digits) without its generality.
bool PositiveIndex(std::u16string_view index) {
    if (index.empty() || index.size() > 9) return IntFromText(index, 0) > 0;
    bool nonzero = false;
    for (char16_t c : index) {
        if (c < u'0' || c > u'9') return IntFromText(index, 0) > 0;
        nonzero |= c != u'0';
    }
    return nonzero;
}

}  // namespace

void FileRows::Row(std::u16string_view text) {
    std::u16string_view row = TrimView(text);
    if (StartsWith(row, u"|"sv)) {
        // A size row extends the file line added before it; with no file line yet there is
        // nothing to extend, so it is passed over.
        if (result_.fileLines.empty()) return;
        // " - SIZE", written in place.
        const std::u16string_view size = row.substr(1);
        result_.fileLines.AppendToLast(3 + size.size() + kNormalizedSizeGrowth, [&](char16_t* to) {
            to[0] = u' ';
            to[1] = u'-';
            to[2] = u' ';
            return 3 + WriteNormalizedSize(to + 3, size);
        });
        result_.filesCaretAtStart = false;
        return;
    }
    std::size_t bar = 0;
    while (bar < row.size() && row[bar] != u'|') ++bar;
    if (bar == row.size()) return;
    if (!PositiveIndex(row.substr(0, bar))) return;
    // The path keeps its trailing blanks: they are part of the file's name. The blanks trimmed
    // before the row hold no bar, so its bar is the line's first.
    const auto rowAt = static_cast<std::size_t>(row.data() - text.data());
    std::u16string_view path = TrimStartView(text.substr(rowAt + bar + 1));
    if (StartsWith(path, u"./"sv)) path.remove_prefix(2);
    result_.fileLines.Add(path);
    result_.filesCaretAtStart = false;
}

void FileRows::Read(std::u16string_view line, ListingSection& section) {
    // Told apart by the first unit: nearly every line is a row, which begins with a blank.
    const char16_t first = line.empty() ? u'\0' : line[0];
    if (first == u'>' && StartsWith(line, u">>>"sv)) {
        section = ListingSection::lsNone;
        result_.filesCaretAtStart = true;
    } else if (!(first == u'-' && StartsWith(line, u"---+"sv)) &&
               !(first == u'=' && StartsWith(line, u"===+"sv))) {
        Row(line);
    }
}

std::u16string FieldValue(std::size_t field, std::u16string_view rest) {
    if (field == kName) return std::u16string(TrimStartView(rest));
    rest = TrimView(rest);
    return (field == kTotalLength || field == kPieceLength) ? NormalizeSize(rest)
                                                            : std::u16string(rest);
}

ListingResult ReadByLineRules(std::u16string_view text, const KeyTexts& keys) {
    ListingResult result;
    ListingSection section = ListingSection::lsNone;
    FileRows rows(result);
    ForEachLine(text, [&](std::u16string_view line) {
        if (StartsWith(line, kNotATorrentText)) {
            result.notATorrent = true;
            return false;
        }
        if (section == ListingSection::lsAnnounce) {
            if (!line.empty() && line[0] == u' ') {
                result.announceLines.Add(TrimView(line));
                result.announceCaretAtStart = false;
            } else {
                section = ListingSection::lsNone;
                result.announceCaretAtStart = true;
            }
        }
        if (section == ListingSection::lsFiles) rows.Read(line, section);
        for (std::size_t k = 0; k < kDetailFieldCount; ++k) {
            if (line.empty() || line[0] != keys[k][0] || !StartsWith(line, keys[k])) continue;
            result.fields[k] = FieldValue(k, line.substr(keys[k].size()));
        }
        if (StartsWith(line, u"Announce:"sv)) section = ListingSection::lsAnnounce;
        if (StartsWith(line, kFilesHeader)) section = ListingSection::lsFiles;
        return true;
    });
    return result;
}

}  // namespace quarvel::listing
