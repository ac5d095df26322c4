#pragma once

#include <chrono>
#include <string>

#include "app/JobDisplay.h"
#include "output/ProgressReader.h"

namespace quarvel {

// A download run that gets no data for this long is shown as waiting. Long enough that a slow
// source between two readouts is not called stalled; short enough to tell the user soon.
inline constexpr int kStallMs = 10000;
// A download run that has had no connection and no data for kRestartStalledMs is started again,
// and again every kRestartStalledMs while that lasts. The tool gives a source up for good after
// a few failed tries in a row (it retries a refused connection at once, with no wait between),
// and stops announcing once every tracker has failed, so a web seed or tracker that comes back
// would otherwise never be used again in that run; a new run tries them all afresh, goes on from
// the control file, and announces again. Under a minute from a source's return to its use; no
// more than one announce per tracker in that time.
inline constexpr int kRestartStalledMs = 30000;
// The title changes at most this often, so a taskbar or window switcher does not flicker.
inline constexpr int kDisplayIntervalMs = 1000;

using Clock = std::chrono::steady_clock;

// The watch over the job's runs: the phase, and for a download run when data last came, when
// it started and how many connections the tool last reported. Its decisions are functions of
// the time given, so that they can be tested without waiting.
struct RunWatch {
    JobPhase phase = JobPhase::NoTorrent;
    Clock::time_point lastData{};   // when the size last moved in this run
    Clock::time_point lastStart{};  // when the last download run started
    int lastConnections = -1;       // the last readout's connection count; -1: none yet

    // A download run starts; keepStatus: it goes on where the last one left off (a stalled run
    // started again), so what was seen so far stands until the tool reports.
    void DownloadStarted(Clock::time_point now, bool keepStatus);

    enum class Verdict { Nothing, Stalled, Restart };
    // What a tick of a download run at now calls for: a run that has got no data for kStallMs
    // is stalled; a stalled one whose tool says it has no connection at all is started again
    // every kRestartStalledMs (one that has not reported yet may still be starting).
    Verdict OnTick(Clock::time_point now) const;

    // Takes a readout of a download run: its connection count, and data that arrived at now.
    // Returns the phase the run is in after it.
    JobPhase AfterReadout(const ProgressUpdate& update, bool dataArrived, bool complete,
                          Clock::time_point now);
};

// Whether a download run's readout shows work: the size moved, or the tool reports checking
// what is on disk (a resumed or finished download), which is work though no data arrives. The
// check's report carries the run's own number, which a torrent's text cannot know.
bool ReadoutShowsWork(std::u16string_view text, std::u16string_view runNumber,
                      const ProgressUpdate& update, std::u16string_view sizeBefore);

// Lets the title's percentage change at most once every kDisplayIntervalMs.
struct DisplayThrottle {
    Clock::time_point shownAt{};
    bool pending = false;  // a later try is asked for

    struct Decision {
        bool showNow = false;
        int retryInMs = 0;  // > 0: try again after this long (asked once until Retrying)
    };
    Decision Offer(Clock::time_point now);
    // A change that does not wait (a new phase): shown now, and the pace counts from it.
    Decision ShowNow(Clock::time_point now) {
        shownAt = now;
        return {true, 0};
    }
    void Retrying() { pending = false; }
};

}  // namespace quarvel
