#pragma once

#include <string>

// How the job stands, as seen from outside the window: its title (which the taskbar and the
// window switcher show) and the taskbar button's progress. Decided here once; each front end
// only draws it.
namespace quarvel {

enum class JobPhase {
    NoTorrent,         // nothing chosen, or the torrent could not be read
    Reading,           // a chosen torrent is being read (listed by the tool)
    FetchingMetadata,  // a magnet link's torrent is being fetched from peers
    Shown,             // a torrent's details are shown and nothing runs
    Starting,          // a download run has started and the tool has not reported yet
    Downloading,       // data is arriving
    Stalled,           // a download run has got no data for a while
    Paused,            // the user paused it
    Seeding,           // complete; the tool shares it on
    Complete,          // complete; the run has ended
    Failed,            // the tool ended the run with a failure
};

enum class TaskbarProgress { None, Indeterminate, Normal, Paused, Error };

struct JobView {
    JobPhase phase = JobPhase::NoTorrent;
    std::u16string name;   // the torrent's Name as shown
    int percent = 0;       // the progress bar's position
    bool noPeers = false;  // stalled with no connection at all (no peer, no source answering)
};

struct JobDisplay {
    std::u16string title = u"Quarvel";
    TaskbarProgress progress = TaskbarProgress::None;
    int percent = 0;

    bool operator==(const JobDisplay&) const = default;
};

// The end of a download that the user did not cause, told once, for a front end to draw
// attention to it when the window is not in front: complete (the tool seeds, or its run ended
// with everything done), or failed.
struct RunNotice {
    bool failed = false;
    std::u16string text;  // "NAME is complete." or "NAME failed: SENTENCE"
    // What a complete download wrote (its file, or its top folder): a click on the notice
    // shows it in its folder.
    std::u16string path;
};

// Longer names are cut, with an ellipsis, to this many UTF-16 units in all.
inline constexpr std::size_t kTitleNameLength = 60;

JobDisplay DescribeJob(const JobView& view);

}  // namespace quarvel
