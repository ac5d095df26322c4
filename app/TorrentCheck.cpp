#include "app/TorrentCheck.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "output/Paths.h"
#include "output/SizeText.h"
#include "output/Text.h"
#include "tool/ToolTexts.h"

namespace quarvel {

namespace {

// A raw text as the listing shows it, in one line: each line break (CR LF, CR, LF) a space, no
// blanks at either end. Nothing when the tool prints no line for it.
std::optional<std::u16string> OneLine(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    const std::u16string text = Utf8ToUtf16(ToolShownText(*raw));
    if (text.empty()) return std::nullopt;
    std::u16string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            line += u' ';
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            line += text[i];
        }
    }
    return Trim(line);
}

}  // namespace

bool ListsTheHash(const ListingResult& listing) {
    const std::optional<std::u16string>& shown = listing.fields[kInfoHash];
    if (!shown) return false;
    const std::u16string hash = Trim(*shown);
    return hash.size() == 40 &&
           std::all_of(hash.begin(), hash.end(), [](char16_t c) { return HexDigit(c) >= 0; });
}

void ShowWrittenPaths(const FilePlan& plan, TextLines& fileLines) {
    const std::size_t n = plan.files.size();
    if (fileLines.size() != n) return;
    auto renamed = [&](std::size_t i) {
        return plan.files[i].renamed && fileLines[i].starts_with(plan.toolPaths[i]);
    };
    // Most torrents rename nothing: their lines stand as they are.
    std::size_t first = 0;
    while (first < n && !renamed(first)) ++first;
    if (first == n) return;
    TextLines shown;
    shown.Reserve(n, fileLines.Text().size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::u16string_view line = fileLines[i];
        if (i < first || !renamed(i)) {
            shown.Add(line);
            continue;
        }
        shown.Add(plan.files[i].path.Joined());
        shown.AppendToLast(line.substr(plan.toolPaths[i].size()));
    }
    fileLines = std::move(shown);
}

void ShowReplannedPaths(const FilePlan& shownPlan, const FilePlan& plan, TextLines& fileLines) {
    // Lines that are not one a file are left as the tool printed them.
    const auto real = std::count_if(shownPlan.files.begin(), shownPlan.files.end(),
                                    [](const PlannedFile& file) { return !file.padding; });
    if (shownPlan.files.size() != plan.files.size() ||
        static_cast<std::size_t>(real) != fileLines.size())
        return;
    TextLines shown;
    shown.Reserve(fileLines.size(), fileLines.Text().size());
    std::size_t line = 0;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (shownPlan.files[i].padding) continue;
        const std::u16string_view was = shownPlan.files[i].path.Joined();
        const std::u16string_view now = plan.files[i].path.Joined();
        const std::u16string_view text = fileLines[line++];
        if (was != now && text.starts_with(was)) {
            shown.Add(now);
            shown.AppendToLast(text.substr(was.size()));
        } else {
            shown.Add(text);
        }
    }
    fileLines = std::move(shown);
}

std::u16string CannotOpen(std::u16string_view fileName, std::string_view reason) {
    std::u16string text = u"Cannot open file \"" + std::u16string(fileName) + u"\"";
    if (!reason.empty()) text += u": " + Utf8ToUtf16(reason);
    return text + u".";
}

std::optional<MetainfoRead> ReadTorrentFile(System& system, const std::u16string& path,
                                            InfoHashing hashing) {
    std::string data;
    if (!system.ReadFileStart(path, kMaxTorrentBytes + 1, data)) return std::nullopt;
    return ReadMetainfo(data, hashing);
}

std::u16string BytesRefusal(const MetainfoRead& bytes, std::u16string_view fileName) {
    if (!bytes.info) return CannotOpen(fileName, bytes.fault);
    if (bytes.info->V2Only()) return kV2OnlyText;
    return {};
}

CheckedListing CheckListing(ListingResult& listing, const std::optional<MetainfoRead>& bytes,
                            std::u16string_view fileName, const NameFold* fold) {
    CheckedListing checked;
    const Metainfo* info = bytes && bytes->info ? &*bytes->info : nullptr;
    auto refuse = [&](std::u16string sentence) {
        checked.outcome = ListingOutcome::Refused;
        checked.sentence = std::move(sentence);
        return checked;
    };
    // Too large to read is said first: whatever the tool made of it, its bytes are unknown.
    if (bytes && bytes->tooLarge) return refuse(CannotOpen(fileName, bytes->fault));
    if (listing.notATorrent) {
        checked.outcome = ListingOutcome::NotATorrent;
        return checked;
    }
    // The tool says only that it cannot open these; the bytes say why.
    if (info && info->V2Only()) return refuse(kV2OnlyText);
    if (bytes && !info) return refuse(CannotOpen(fileName, bytes->fault));
    if (listing.unreadable) return refuse(CannotOpen(fileName, {}));

    std::optional<std::u16string>& shownHash = listing.fields[kInfoHash];
    if (shownHash) checked.facts.toolInfoHash = LowerAscii(Trim(*shownHash));
    checked.facts.controlFile.infoHashHex = checked.facts.toolInfoHash;
    // Without the tool's information block there is no listing to correct.
    if (!info || !shownHash) {
        checked.facts.infoHash = checked.facts.toolInfoHash;
        return checked;
    }
    // The tool hashed these same bytes where they are written canonically (see InfoHashing):
    // its hash is theirs.
    checked.facts.infoHash = !info->infoHash && info->infoCanonical && ListsTheHash(listing)
                                 ? checked.facts.toolInfoHash
                                 : HexDigest(InfoHashOf(*info));
    checked.facts.webSeeds = !info->webSeeds.empty();
    checked.facts.piecesTooLong = info->pieceLength > INT32_MAX;
    shownHash = checked.facts.infoHash;
    // A file with an empty name is no file the tool can write (it would be the folder itself).
    if (info->singleFile && !info->nameless && info->name.empty()) return refuse(kNoNameText);
    checked.facts.plan = std::make_shared<const FilePlan>(PlanFiles(*info, fold, fileName));
    ControlFileTorrent& control = checked.facts.controlFile;
    for (const MetainfoFile& file : info->files) control.totalLength += file.length;
    control.pieceLength = static_cast<uint64_t>(info->pieceLength);
    control.pieces = static_cast<uint64_t>(info->pieceCount);
    ShowWrittenPaths(*checked.facts.plan, listing.fileLines);
    // Padding files are no files of the user's: the tool lists them (in the torrent's order,
    // one line each) and counts them in the total.
    if (!info->singleFile && listing.fileLines.size() == info->files.size()) {
        const std::vector<PlannedFile>& planned = checked.facts.plan->files;
        std::size_t padding = 0;
        int64_t realLength = 0;
        for (const PlannedFile& file : planned) {
            if (file.padding)
                ++padding;
            else
                realLength += file.length;
        }
        // Without padding the lines stand as they are.
        if (padding > 0) {
            TextLines real;
            real.Reserve(planned.size() - padding, listing.fileLines.Text().size());
            for (std::size_t i = 0; i < planned.size(); ++i)
                if (!planned[i].padding) real.Add(listing.fileLines[i]);
            listing.fields[kTotalLength] = NormalizeSize(ToolSizeText(realLength));
            listing.fileLines = std::move(real);
        }
    }
    listing.fields[kPieceLength] = NormalizeSize(ToolSizeText(info->pieceLength));
    listing.fields[kPieces] = Utf8ToUtf16(std::to_string(info->pieceCount));
    // The tool prints these raw, where a line break makes them look like any other line: read
    // from the listing, the lines of one can pass for another (a comment that holds a "Created
    // By:" line). The bytes say where each begins and ends.
    listing.fields[kComment] = OneLine(info->comment);
    listing.fields[kCreatedBy] = OneLine(info->createdBy);
    // A date the tool's form cannot be computed for stays as the tool printed it.
    if (!info->creationDate || *info->creationDate == 0) {
        listing.fields[kCreationDate].reset();
    } else if (std::optional<std::u16string> date = ToolDateText(*info->creationDate)) {
        listing.fields[kCreationDate] = std::move(date);
    }
    return checked;
}

std::u16string OtherHashWarning(const TorrentFacts& facts) {
    return u"This torrent's info dictionary is not written in the standard way, so the download "
           u"tool looks for it under another info hash (" +
           facts.toolInfoHash +
           u"), which no other program announces: it will find no peers, and downloads from "
           u"the torrent's web seeds only.";
}

std::u16string OtherHashRefusal(const TorrentFacts& facts) {
    return u"This torrent's info dictionary is not written in the standard way, so the download "
           u"tool would look for it under another info hash (" +
           facts.toolInfoHash +
           u"), which no other program announces. The torrent has no web seeds either, so "
           u"nothing could be downloaded.";
}

}  // namespace quarvel
