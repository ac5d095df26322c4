#pragma once

#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FilePlan.h"
#include "tool/ControlFile.h"
#include "output/ListingReader.h"
#include "port/System.h"
#include "torrent/Metainfo.h"

// The two readings of a torrent put together: the tool's listing says what the tool will do,
// the torrent's own bytes say what is true. The listing is shown, with the facts the tool gets
// wrong taken from the bytes.
namespace quarvel {

// What the download needs to know beyond what the window shows.
struct TorrentFacts {
    std::u16string infoHash;      // the bytes' hash, shown
    std::u16string toolInfoHash;  // the one the tool looks for the torrent under
    bool webSeeds = false;
    // The tool keeps the piece length in 32 bits: with longer pieces it would check every
    // piece against the wrong bytes.
    bool piecesTooLong = false;
    // The user has been told that the tool looks for this torrent under another hash.
    bool otherHashTold = false;
    // Every file where it is written below the output folder, with its length: the user's
    // files (padding aside) must be there, whole, before the download is called complete.
    // Never changed once made, so that work aside from the window's thread can hold it while
    // the torrent is planned again.
    std::shared_ptr<const FilePlan> plan = std::make_shared<const FilePlan>();
    // What the tool's control file for this torrent must agree with (see ControlFileTorrent):
    // the hash it looks for the torrent under, and the geometry of the torrent's bytes.
    ControlFileTorrent controlFile;
    // The tool re-encodes an info dictionary that is not written the canonical way and so
    // announces a hash no other client knows.
    bool HashDiffers() const { return !toolInfoHash.empty() && toolInfoHash != infoHash; }
};

enum class ListingOutcome {
    Show,         // the details are shown
    NotATorrent,  // the tool's own verdict, with its box
    Refused,      // no torrent: the sentence says why
};

struct CheckedListing {
    ListingOutcome outcome = ListingOutcome::Show;
    std::u16string sentence;
    TorrentFacts facts;
};

// Whether the listing gives the info hash whole (40 hex digits), which stands for bytes read
// without their hash (see InfoHashing).
bool ListsTheHash(const ListingResult& listing);

// Decides on a listed torrent and corrects the listing where the tool cannot tell the truth:
// Info Hash (the bytes' hash), Piece Length and The Number of Pieces (the tool keeps the piece
// length in 32 bits), the files and Total Length (without padding files), and the raw texts whose
// extent the listing cannot show (Comment, Created By, and Creation Date, which a comment can
// imitate), in the tool's form. bytes: the file's own reading, or nothing when the file could not
// be read again (then the tool's word stands); read without their hash only where the listing
// gives it (ListsTheHash). fileName names the file in the sentences. fold: how the output folder
// the files are planned for tells names apart (see PlanFiles).
CheckedListing CheckListing(ListingResult& listing, const std::optional<MetainfoRead>& bytes,
                            std::u16string_view fileName, const NameFold* fold);

// The Files list shows where each file is written: a renamed file's line (one line a file, in
// the torrent's order, as the tool lists them) begins with its new path in place of the tool's.
void ShowWrittenPaths(const FilePlan& plan, TextLines& fileLines);

// The Files list's lines as shown for shownPlan (one a file, padding aside, each beginning with
// where its file is written, as CheckListing leaves them), each begun instead with where plan
// writes its file: the torrent planned anew for another folder.
void ShowReplannedPaths(const FilePlan& shownPlan, const FilePlan& plan, TextLines& fileLines);

// "Cannot open file "NAME"." with the reason, where there is one, before the full stop.
std::u16string CannotOpen(std::u16string_view fileName, std::string_view reason = {});

// A torrent file's own bytes, read; nothing when the file cannot be read at all.
std::optional<MetainfoRead> ReadTorrentFile(System& system, const std::u16string& path,
                                            InfoHashing hashing = InfoHashing::Always);

// Why a torrent's bytes alone rule it out (too large, malformed, v2 only): the sentence, or
// empty when they do not.
std::u16string BytesRefusal(const MetainfoRead& bytes, std::u16string_view fileName);

// What Download says and does when the tool would look for the torrent under another hash:
// with web seeds it goes ahead after saying so once; without, no source could serve it.
std::u16string OtherHashWarning(const TorrentFacts& facts);
std::u16string OtherHashRefusal(const TorrentFacts& facts);

inline constexpr char16_t kLongPiecesText[] =
    u"This torrent's pieces are 2 GB or larger, more than the download tool can handle, so "
    u"Quarvel cannot download it.";

inline constexpr char16_t kNoNameText[] =
    u"This torrent gives its file an empty name, which no file can have, so Quarvel cannot "
    u"download it.";

inline constexpr char16_t kV2OnlyText[] =
    u"This torrent is BitTorrent v2 only. The download tool reads BitTorrent v1 and hybrid "
    u"torrents, so Quarvel can neither show nor download it.";

}  // namespace quarvel
