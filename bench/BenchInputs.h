#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestText.h"
#include "support/TorrentMaker.h"

// The inputs the benchmarks share: the many-file torrents and a listing crafted against the
// listing reader.
namespace quarvel::bench {

// A torrent of fileCount one-byte files in 100 folders, written into dir as many-N.torrent.
inline std::filesystem::path MakeManyFileTorrent(const std::filesystem::path& dir, int fileCount) {
    const std::filesystem::path torrent = dir / ("many-" + std::to_string(fileCount) + ".torrent");
    testing::WriteFile(torrent, testing::MakeTorrent(testing::ManyFileLayout(fileCount)));
    return torrent;
}

// A torrent whose listing is crafted against the reader: a comment of about 1 MB of mode and
// tracker-row lines that each begin like the tool's block, and copies of its fixed lines with the
// true info hash, for a torrent of a thousand trackers.
struct CraftedTorrent {
    testing::TorrentLayout layout;
    std::string infoHashHex;
    std::size_t trackers = 0;
};

inline CraftedTorrent CraftedLayout() {
    CraftedTorrent crafted;
    testing::TorrentLayout& layout = crafted.layout;
    layout.name = "crafted";
    layout.files = {{"a.bin", std::string(20005, 'a')}};
    std::vector<std::string> trackers;
    for (int i = 0; i < 1000; ++i)
        trackers.push_back("http://127.0.0.1:1/announce-" + std::to_string(i));
    for (const auto& t : trackers) layout.trackerTiers.push_back({t});
    crafted.trackers = trackers.size();
    crafted.infoHashHex = testing::InfoHashHex(layout);
    std::string comment;
    for (int i = 0; comment.size() < (1u << 20); ++i) {
        comment += "Mode: multi\nAnnounce:\n " + trackers[0] + " " + trackers[1] + "\n " +
                   trackers[2] + "\n";
        if (i % 8 == 0) {
            comment += "Info Hash: " + crafted.infoHashHex +
                       "\nPiece Length: 16KiB\nThe Number of Pieces: 2\n"
                       "Total Length: 19KiB (20,005)\nURL List:\n";
        }
    }
    layout.comment = comment;
    return crafted;
}

}  // namespace quarvel::bench
