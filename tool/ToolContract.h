#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What passes to the download tool: the arguments of its runs (its file name is in app/Paths.h).
namespace quarvel {

enum RunMode : int32_t { rmIdle = 0, rmListing = 1, rmDownload = 2, rmMetadata = 3 };

// What every run of the tool takes from the program, never from the user's own configuration of
// aria2 (which would change what the program's runs do): the program's configuration of the
// tool where it has one, and where the tool keeps what it learns between runs.
struct ToolSetup {
    std::u16string toolPath;
    // The program's own configuration of the tool (kToolConfigName in its folder); empty: none,
    // and the user's (~/.aria2/aria2.conf) is not read either.
    std::u16string config;
    // Where the DHT's node tables are kept, ending with a delimiter; empty: the tool's default.
    std::u16string stateFolder;
};
inline constexpr char16_t kToolConfigName[] = u"aria2.conf";

// How often a download run's tool saves its control file (its record of what is on disk; aria2
// saves every 60 s unless told): a tool killed, crashed or cut off by a power loss has then
// lost at most a few seconds of its record. A save writes the piece bitfield (125 KB for a
// million pieces) only when it changed, after syncing the data: no slower download was measured
// at 1 s against 60 s (400 MB from a web seed on this machine, three runs each).
inline constexpr uint32_t kControlFileSaveSeconds = 5;

// The tool path, the torrent, and the options of a run; each item is one argument.
std::vector<std::u16string> ListingArguments(const ToolSetup& setup,
                                             const std::u16string& torrentPath);
// programId: the program's own process id, which the tool watches. verifyExisting: the
// content is to be checked against the torrent before anything is fetched (it is there without
// a usable control file). runId: the id the run's download gets (see NewRunId). renames: the
// paths of files that are not to be written where the tool would write them, each one
// argument ("--index-out=INDEX=PATH"). controlFile: what the tool's control file is named,
// below the output folder (empty: the tool's own choice, the torrent's name).
std::vector<std::u16string> DownloadArguments(const ToolSetup& setup,
                                              const std::u16string& torrentPath,
                                              const std::u16string& outputFolder,
                                              uint32_t programId, bool verifyExisting,
                                              const std::u16string& runId,
                                              const std::vector<std::u16string>& renames = {},
                                              const std::u16string& controlFile = {});

// Fetches the metadata of the torrent a magnet link names from peers and saves it into folder
// as "<info hash>.torrent", nothing else. The run ends by itself once no data has come for
// waitSeconds. The link, checked before, is one argument: the tool takes it as a link only.
std::vector<std::u16string> MetadataArguments(const ToolSetup& setup,
                                              const std::u16string& link,
                                              const std::u16string& folder,
                                              const std::u16string& runId, int waitSeconds);

// Where the tool joins the DHT when it knows no node yet (a first run, or one whose saved nodes
// have all gone): the well-known routers the established clients bootstrap from, each tried
// (the tool's patch 0020 takes a list), so that one router down or unresolvable costs nothing.
// Without them a torrent whose trackers are dead, or a magnet link without trackers, finds no
// peer on a fresh profile. A tool configured without DHT ignores them.
inline constexpr char16_t kDhtEntryPoints[] =
    u"router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881,"
    u"dht.libtorrent.org:25401,router.bitcomet.com:6881,dht.aelitis.com:6881";

// How every download and metadata run finds peers where the program has no configuration of the
// tool's own: DHT (IPv4, and IPv6 where the machine has a global address: the tool's patch
// 0022), local peer discovery, peer exchange, and the listening ports mapped on the router
// (UPnP IGD and NAT-PMP, the tool's patch 0023), as the established clients do by default.
// The tool itself keeps private torrents off DHT, peer exchange and local discovery. Where the
// program has a configuration of its own, that has the word on all of these instead (the
// tests' keeps every run off the machine's own network).
inline constexpr const char16_t* kPeerFindingArguments[] = {
    u"--enable-dht=true", u"--enable-dht6=true", u"--bt-enable-lpd=true",
    u"--enable-peer-exchange=true", u"--enable-port-mapping=true"};

// A new id for a download run: 16 hexadecimal digits from the system's random source, never
// all zero (the tool refuses that). Readouts carry its first six digits (RunNumber), which a
// torrent's text cannot know in advance.
std::u16string NewRunId();
std::u16string RunNumber(const std::u16string& runId);

}  // namespace quarvel
