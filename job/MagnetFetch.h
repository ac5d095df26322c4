#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/JobDisplay.h"
#include "app/TorrentCheck.h"
#include "job/JobSeat.h"
#include "output/ListingReader.h"
#include "port/Desktop.h"
#include "port/System.h"
#include "tool/MagnetLink.h"

namespace quarvel {

// A magnet link's fetch ends when no data has come for this long: time for the tool to ask the
// link's trackers and (where it is on) the DHT, whose first lookups take tens of seconds, and for
// a peer that answers late; a user waits no longer than that for a link no one shares.
inline constexpr int kMetadataWaitSeconds = 120;
// Metadata whose hash is the link's (so the peers told the truth) that the tool would not take,
// as it refuses a torrent with a path that leads out of the download folder.
inline constexpr char16_t kFetchedUnusableText[] =
    u"The torrent the peers sent is the one the magnet link names, but the download tool "
    u"cannot use it (it refuses, for one, file paths that lead out of the download folder). "
    u"Nothing was saved.";

inline constexpr char16_t kNoPeerText[] =
    u"No peer had the torrent's metadata. The link may be shared by no one at the moment; try "
    u"again later.";

// What the job showed before a magnet link was opened, given back when the link comes to nothing
// (cancelled, no peer, a failure).
struct ShownBefore {
    std::u16string source;
    bool sourceIsFile = false;
    TorrentDetails details;
    std::u16string folder;  // the Output Folder field as the user had it
    ProgressView status;
    std::u16string statusFolder;  // the download the status is of
    JobPhase phase = JobPhase::NoTorrent;
    std::u16string torrentPath, torrentName, outputFolder;
    TorrentFacts facts;
};

// What becomes of a fetch run that ended by itself, from the tool's exit code and whether it
// saved the metadata: the saved file is listed, or the link is given up with a sentence.
struct FetchEnd {
    bool listSaved = false;
    MessageIcon icon = MessageIcon::Error;
    std::u16string text;
};
FetchEnd JudgeFetch(uint32_t exitCode, bool fileSaved);

// Whether the tool's listing of the saved file names the torrent the link asked for. The tool
// checks the metadata against the link's hash as it arrives; its reading of the saved file is
// checked again before anything is kept.
bool FetchedMatches(const ListingResult& listing, uint32_t exitCode, std::u16string_view hash);

// Writes bytes as "NAME.torrent" in folder, or "NAME (2).torrent", "NAME (3).torrent" … when
// taken: a file already there is never replaced. The path written, or empty.
std::u16string SaveUnderFreeName(System& system, std::u16string_view folder,
                                 std::u16string_view name, std::string_view bytes);

// The torrent a link names as it was saved in folder before (the same v1 info hash, 40
// lower-case hexadecimal digits), so that the same link opened again is that torrent and its
// download; empty when there is none. Files named as the link's torrent would be saved come
// first; at most kSavedLookLimit of the folder's torrents are read.
inline constexpr std::size_t kSavedLookLimit = 2000;
std::u16string FindSavedTorrent(System& system, const std::u16string& folder,
                                std::u16string_view hash, std::u16string_view name);

// A fetch's Size field with both of its sides in the window's form: the tool writes
// "0B/0B" until the metadata's size is known, which the size rewrite alone leaves as
// "0B/0Bytes".
std::u16string FetchSizeText(std::u16string_view size);

// A fetch's Speed field: the tool's speed, then the peers it is connected to, which is what a
// fetch waits on ("12KiB/s · 2 peers"); connections < 0: none reported yet.
std::u16string FetchSpeedText(std::u16string_view speed, int connections);

// The link's part of the job while it is open.
struct MagnetFetch {
    std::u16string link;
    std::u16string hash;        // its v1 info hash, lower-case hexadecimal
    std::u16string title;       // what the title names it by: its dn, else the hash as given
    std::u16string saveFolder;  // the user's download folder, where the torrent is saved
    std::optional<ShownBefore> before;
    std::u16string speed;  // the last speed readout
    // The private folder the tool saves the metadata into, and that file: kept until the
    // folder is gone, which may be after the link is forgotten (a tool still stopping).
    std::u16string folder;
    std::u16string file;

    // Why a checked link is not fetched (its fault, or a v2 hash the tool cannot fetch), as
    // the sentence for the user; empty when it can be.
    static std::u16string Refusal(const MagnetLink& checked, MessageIcon& icon);
    // Takes a checked link, with the folders it is fetched into and saved in.
    void Open(std::u16string checkedLink, const MagnetLink& checked, std::u16string privateFolder,
              std::u16string downloadFolder);
    bool IsOpen() const { return !link.empty(); }
    // Saves the fetched torrent (the tool's listing of it given) in the download folder under
    // a safe, unused name; the path, or empty with the sentence for the user in problem.
    std::u16string Save(System& system, const ListingResult& listing, uint32_t exitCode,
                        std::u16string& problem) const;
    // Forgets the link and what the window showed before; the private folder stays.
    void Forget();
    // Removes what the tool saved and the private folder; a tool still stopping may yet write
    // there, so a folder not yet empty is tried again later.
    void DropFolder(System& system);
};

}  // namespace quarvel
