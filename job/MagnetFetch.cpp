#include "job/MagnetFetch.h"

#include <algorithm>

#include "output/Paths.h"
#include "output/SizeText.h"
#include "output/Text.h"
#include "tool/FailureText.h"

namespace quarvel {

FetchEnd JudgeFetch(uint32_t exitCode, bool fileSaved) {
    if (exitCode == 0 && fileSaved) return {true, MessageIcon::Information, u""};
    // The tool reports success though it could not save what it fetched.
    if (exitCode == 0)
        return {false, MessageIcon::Error,
                u"The torrent's metadata arrived but could not be saved in the temporary "
                u"folder."};
    // Its documented code for a download left unfinished: here, the wait ran out.
    if (exitCode == 7) return {false, MessageIcon::Information, kNoPeerText};
    return {false, MessageIcon::Error, DownloadFailureText(exitCode)};
}

bool FetchedMatches(const ListingResult& listing, uint32_t exitCode, std::u16string_view hash) {
    const auto& shown = listing.fields[kInfoHash];
    return exitCode == 0 && !listing.unreadable && !listing.notATorrent && shown &&
           Trim(*shown) == hash;
}

std::u16string SaveUnderFreeName(System& system, std::u16string_view folder,
                                 std::u16string_view name, std::string_view bytes) {
    for (int n = 1; n <= 999; ++n) {
        std::u16string file(name);
        if (n > 1) file += u" (" + DecimalText(static_cast<uint64_t>(n)) + u")";
        const std::u16string path = JoinPath(folder, file + u".torrent");
        // A new-file-only write: no race with another program taking the name either.
        const System::WriteResult written = system.WriteNewFile(path, bytes);
        if (written == System::WriteResult::Written) return path;
        if (written == System::WriteResult::Failed) break;
    }
    return {};
}

std::u16string FindSavedTorrent(System& system, const std::u16string& folder,
                                std::u16string_view hash, std::u16string_view name) {
    std::vector<std::u16string> names =
        system.FilesEndingWith(folder, u".torrent", kSavedLookLimit);
    // Saved as "NAME.torrent" or "NAME (N).torrent" when its name was the link's.
    const std::u16string likely = SafeFileName(name);
    std::stable_partition(names.begin(), names.end(), [&](const std::u16string& file) {
        return !likely.empty() && file.starts_with(likely);
    });
    for (const std::u16string& file : names) {
        const std::u16string path = JoinPath(folder, file);
        const int64_t length = system.FileLength(path);
        if (length <= 0 || static_cast<uint64_t>(length) > kMaxTorrentBytes) continue;
        const std::optional<MetainfoRead> read = ReadTorrentFile(system, path);
        if (read && read->info && LowerAscii(HexDigest(InfoHashOf(*read->info))) == hash) return path;
    }
    return {};
}

std::u16string FetchSizeText(std::u16string_view size) {
    const std::size_t slash = size.find(u'/');
    if (slash == std::u16string_view::npos) return NormalizeSize(size);
    return NormalizeSize(size.substr(0, slash)) + u'/' + NormalizeSize(size.substr(slash + 1));
}

std::u16string FetchSpeedText(std::u16string_view speed, int connections) {
    std::u16string text(speed);
    if (connections >= 0) {
        if (!text.empty()) text += u" · ";
        text += DecimalText(static_cast<uint64_t>(connections)) +
                (connections == 1 ? u" peer" : u" peers");
    }
    return text;
}

std::u16string MagnetFetch::Refusal(const MagnetLink& checked, MessageIcon& icon) {
    icon = MessageIcon::Error;
    if (!checked.problem.empty()) return u"This magnet link cannot be opened. " + checked.problem;
    icon = MessageIcon::Information;
    if (checked.v1Hash.empty())
        return u"This magnet link names its torrent by a BitTorrent v2 hash only, which the "
               u"download tool cannot fetch. A link that also has a \"urn:btih:\" hash can be "
               u"opened.";
    return {};
}

void MagnetFetch::Open(std::u16string checkedLink, const MagnetLink& checked,
                       std::u16string privateFolder, std::u16string downloadFolder) {
    link = std::move(checkedLink);
    hash = checked.v1Hash;
    title = checked.name.empty() ? checked.infoHash : checked.name;
    folder = std::move(privateFolder);
    // The tool names the file after the info hash it checked the metadata against.
    file = JoinPath(folder, hash + u".torrent");
    saveFolder = std::move(downloadFolder);
}

std::u16string MagnetFetch::Save(System& system, const ListingResult& listing, uint32_t exitCode,
                                 std::u16string& problem) const {
    std::string bytes;
    if (!system.ReadFileStart(file, kMaxTorrentBytes + 1, bytes) ||
        bytes.size() > kMaxTorrentBytes) {
        problem = u"The fetched torrent could not be read.";
        return {};
    }
    // The hash that counts is that of the bytes saved: the tool's listing shows the hash of its
    // own re-encoding, which differs for an info dictionary not written the standard way.
    ListingResult checked = listing;
    const MetainfoRead read = ReadMetainfo(bytes);
    const std::u16string bytesHash = read.info ? HexDigest(InfoHashOf(*read.info)) : u"";
    if (read.info && checked.fields[kInfoHash]) checked.fields[kInfoHash] = bytesHash;
    if (!FetchedMatches(checked, exitCode, hash)) {
        const bool theLinksTorrent = read.info && LowerAscii(bytesHash) == LowerAscii(hash);
        // The link's own torrent is refused for the reason a torrent file of its bytes would be.
        problem = !theLinksTorrent      ? u"The torrent the peers sent does not match the magnet "
                                          u"link. Nothing was saved."
                  : read.info->V2Only() ? kV2OnlyText
                                        : kFetchedUnusableText;
        return {};
    }
    std::u16string name = SafeFileName(listing.fields[0] ? *listing.fields[0] : u"");
    if (name.empty()) name = hash;
    std::u16string saved = SaveUnderFreeName(system, saveFolder, name, bytes);
    if (saved.empty()) problem = u"Cannot save the torrent file in \"" + saveFolder + u"\".";
    return saved;
}

void MagnetFetch::Forget() {
    link.clear();
    hash.clear();
    title.clear();
    saveFolder.clear();
    before.reset();
}

void MagnetFetch::DropFolder(System& system) {
    if (folder.empty()) return;
    system.RemoveFile(file);
    if (system.RemoveEmptyFolder(folder) || !system.DirectoryExists(folder)) {
        folder.clear();
        file.clear();
    }
}

}  // namespace quarvel
