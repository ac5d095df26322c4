// The listing's file table and fields, and the line rules for a listing without the tool's
// information block.
#include "output/ListingParts.h"
#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel::listing {

using namespace std::literals;

namespace {

void ReadFileRow(std::u16string_view text, ListingResult& result) {
    std::u16string_view row = TrimView(text);
    if (StartsWith(row, u"|"sv)) {
        // A size row extends the file line added before it; with no file line yet there is
        // nothing to extend, so it is passed over.
        if (result.fileLines.empty()) return;
        std::u16string& line = result.fileLines.back();
        line += u" - "sv;
        AppendNormalizedSize(line, row.substr(1));
        result.filesCaretAtStart = false;
        return;
    }
    std::size_t bar = row.find(u'|');
    if (bar == std::u16string_view::npos) return;
    if (IntFromText(row.substr(0, bar), 0) <= 0) return;
    // The path keeps its trailing blanks: they are part of the file's name.
    std::u16string_view path = TrimStartView(text.substr(text.find(u'|') + 1));
    if (StartsWith(path, u"./"sv)) path.remove_prefix(2);
    // Room for the " - size" that the size row after it usually adds.
    std::u16string& line = result.fileLines.emplace_back();
    line.reserve(path.size() + 16);
    line.assign(path);
    result.filesCaretAtStart = false;
}

}  // namespace

void ReadFileSectionLine(std::u16string_view line, ListingSection& section, ListingResult& result) {
    if (StartsWith(line, u">>>"sv)) {
        section = ListingSection::lsNone;
        result.filesCaretAtStart = true;
    } else if (!StartsWith(line, u"---+"sv) && !StartsWith(line, u"===+"sv)) {
        ReadFileRow(line, result);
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
    ForEachLine(text, [&](std::u16string_view line) {
        if (StartsWith(line, kNotATorrentText)) {
            result.notATorrent = true;
            return false;
        }
        if (section == ListingSection::lsAnnounce) {
            if (!line.empty() && line[0] == u' ') {
                result.announceLines.emplace_back(TrimView(line));
                result.announceCaretAtStart = false;
            } else {
                section = ListingSection::lsNone;
                result.announceCaretAtStart = true;
            }
        }
        if (section == ListingSection::lsFiles) ReadFileSectionLine(line, section, result);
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
