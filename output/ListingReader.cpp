#include "output/ListingReader.h"

#include <cstdint>
#include <cstring>

#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel {

namespace {

using namespace std::literals;

enum class ListingSection { lsNone, lsAnnounce, lsFiles };

// Calls onLine for each line up to the first NUL; CR LF, lone CR and lone LF each end a line,
// and text after the last break forms a line only when it is not empty.
// True when one of the four UTF-16 units packed in word is below U+000E, i.e. could be a CR,
// an LF or a NUL: lets the line scan skip ordinary text four characters at a time.
inline bool MayHoldBreak(uint64_t word) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    constexpr uint64_t kHigh = 0x8000800080008000ull;
    return ((word - kOnes * 0x000E) & ~word & kHigh) != 0;
}

template <typename OnLine>
void ForEachLine(std::u16string_view text, OnLine&& onLine) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (i + 4 <= n) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!MayHoldBreak(word)) {
                i += 4;
                continue;
            }
        }
        char16_t c = text[i];
        if (c > u'\r' || (c != u'\r' && c != u'\n' && c != u'\0')) {
            ++i;
            continue;
        }
        if (c == u'\0') break;
        if (!onLine(text.substr(start, i - start))) return;
        i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < i) onLine(text.substr(start, i - start));
}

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
    std::u16string_view path = TrimView(row.substr(bar + 1));
    if (StartsWith(path, u"./"sv)) path.remove_prefix(2);
    // Room for the " - size" that the size row after it usually adds.
    std::u16string& line = result.fileLines.emplace_back();
    line.reserve(path.size() + 16);
    line.assign(path);
    result.filesCaretAtStart = false;
}

}  // namespace

ListingResult ReadListing(std::u16string_view text,
                          const std::array<std::u16string, kDetailFieldCount>& keys,
                          std::u16string_view torrentFileName) {
    ListingResult result;
    if (text.empty()) return result;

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
        if (section == ListingSection::lsFiles) {
            if (StartsWith(line, u">>>"sv)) {
                section = ListingSection::lsNone;
                result.filesCaretAtStart = true;
            } else if (!StartsWith(line, u"---+"sv) && !StartsWith(line, u"===+"sv)) {
                ReadFileRow(line, result);
            }
        }
        for (std::size_t k = 0; k < kDetailFieldCount; ++k) {
            if (line.empty() || line[0] != keys[k][0] || !StartsWith(line, keys[k])) continue;
            std::u16string_view rest = TrimView(line.substr(keys[k].size()));
            // Total Length and Piece Length are sizes.
            result.fields[k] = (k == 1 || k == 2) ? NormalizeSize(rest) : std::u16string(rest);
        }
        if (StartsWith(line, u"Announce:"sv)) section = ListingSection::lsAnnounce;
        if (StartsWith(line, u"idx|path/length"sv)) section = ListingSection::lsFiles;
        return true;
    });

    if (!result.notATorrent) {
        std::u16string folder(torrentFileName);
        folder += u".download";
        folder += kPathDelimiter;
        result.proposedFolder = std::move(folder);
    }
    return result;
}

}  // namespace quarvel
