#include "output/ListingReader.h"

#include "output/ListingParts.h"
#include "output/Paths.h"
#include "output/Text.h"

namespace quarvel {

using namespace std::literals;
using namespace listing;

ListingResult ReadListing(std::u16string_view text,
                          const std::array<std::u16string, kDetailFieldCount>& keys,
                          std::u16string_view torrentFileName) {
    if (text.empty()) return {};
    // The text ends at its first NUL: the line scans stop there, and the header below holds
    // none (where a name did, no text cut there could start with it).

    // The tool's first line names the file as it was given, raw: skip exactly that, so that
    // nothing in a file's name is read as the tool's own words.
    std::u16string header = u">>> Printing the contents of file '";
    header += torrentFileName;
    header += u"'...";
    std::u16string_view body = text;
    if (header.find(u'\0') == std::u16string::npos && StartsWith(body, header)) {
        body.remove_prefix(header.size());
        if (StartsWith(body, u"\r\n"sv))
            body.remove_prefix(2);
        else if (!body.empty() && (body[0] == u'\r' || body[0] == u'\n'))
            body.remove_prefix(1);
    }

    Lines lines;
    // A listing's lines are some forty units each: room for them at once, not grown towards them.
    lines.reserve(body.size() / 40 + 16);
    ForEachLine(body, [&](std::u16string_view line) {
        lines.push_back(line);
        return true;
    });

    // The first line that the tool writes of its own decides what the output is: the
    // information block, its statement that the file is no torrent, or an exception (a file
    // it cannot read; the exception may quote the file's raw text, which is never read).
    ListingResult result;
    bool information = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == u"*** BitTorrent File Information ***"sv) {
            result = ReadInformation(lines, i + 1, keys);
            information = true;
            break;
        }
        if (StartsWith(lines[i], u"Exception:"sv)) {
            result.unreadable = true;
            return result;
        }
        if (StartsWith(lines[i], kNotATorrentText)) break;
    }
    // Without the information block (the statement that the file is no torrent, or a listing
    // in an older form) each line is read on its own.
    if (!information) result = ReadByLineRules(body, keys);

    if (!result.notATorrent) {
        std::u16string folder(torrentFileName);
        folder += u".download";
        folder += kPathDelimiter;
        result.proposedFolder = std::move(folder);
    }
    return result;
}

}  // namespace quarvel
