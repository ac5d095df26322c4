// The run's watch over time, given the clock: stalls, restarts and the title's pace without
// waiting for them.
#include <gtest/gtest.h>

#include "job/RunWatch.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using V = RunWatch::Verdict;

const Clock::time_point t0 = Clock::time_point() + 1000h;

ProgressUpdate Readout(std::optional<int> connections, std::optional<std::u16string> size = {}) {
    ProgressUpdate update;
    update.connections = connections;
    update.size = std::move(size);
    return update;
}

TEST(RunWatch, AStalledRunIsStartedAgainOnlyWhenItsToolHasNoConnection) {
    RunWatch w;
    w.DownloadStarted(t0, false);
    EXPECT_EQ(w.phase, JobPhase::Starting);
    const auto stall = std::chrono::milliseconds(kStallMs);
    const auto restart = std::chrono::milliseconds(kRestartStalledMs);
    EXPECT_EQ(w.OnTick(t0 + stall - 1ms), V::Nothing);
    EXPECT_EQ(w.OnTick(t0 + stall), V::Stalled);
    w.phase = JobPhase::Stalled;
    // No readout yet: the tool may still be starting, so it is left alone however long.
    EXPECT_EQ(w.OnTick(t0 + 10 * restart), V::Nothing);
    // A readout with connections: a source is there, only slow.
    w.AfterReadout(Readout(2), false, false, t0 + stall);
    EXPECT_EQ(w.OnTick(t0 + 10 * restart), V::Nothing);
    w.AfterReadout(Readout(0), false, false, t0 + stall);
    EXPECT_EQ(w.OnTick(t0 + restart - 1ms), V::Nothing);
    EXPECT_EQ(w.OnTick(t0 + restart), V::Restart);

    // Started again with its status kept: it stays stalled, and the next restart is a full
    // interval after this start, not after the last data.
    const auto again = t0 + restart;
    w.DownloadStarted(again, true);
    EXPECT_EQ(w.phase, JobPhase::Stalled);
    EXPECT_EQ(w.OnTick(again + restart - 1ms), V::Nothing);
    EXPECT_EQ(w.OnTick(again + restart), V::Restart);

    // Data arrives: downloading, and the stall clock starts over from that moment.
    EXPECT_EQ(w.AfterReadout(Readout(1, u"1MB/4MB"), true, false, again + 5s),
              JobPhase::Downloading);
    w.phase = JobPhase::Downloading;
    EXPECT_EQ(w.OnTick(again + 5s + stall - 1ms), V::Nothing);
    EXPECT_EQ(w.OnTick(again + 5s + stall), V::Stalled);
    EXPECT_EQ(w.AfterReadout(Readout(1), false, true, again + 6s), JobPhase::Seeding);
}

TEST(RunWatch, TheFirstReadoutEndsStartingEvenWithoutData) {
    RunWatch w;
    w.DownloadStarted(t0, false);
    EXPECT_EQ(w.AfterReadout(ProgressUpdate{}, false, false, t0 + 1s), JobPhase::Starting);
    ProgressUpdate speed;
    speed.speed = u"0B/s";
    EXPECT_EQ(w.AfterReadout(speed, false, false, t0 + 1s), JobPhase::Downloading);
}

TEST(ReadoutShowsWork, MovingSizeOrTheRunsOwnCheck) {
    const std::u16string run = u"2089b0";
    const struct {
        std::u16string text;
        std::optional<std::u16string> size;
        bool work;
    } cases[] = {
        {u"[#2089b0 1MiB/4MiB(25%)]", u"1MB/4MB", true},
        {u"[#2089b0 0B/4MiB(0%)]", u"0B/4MB", false},  // as before
        {u"[#2089b0 waiting]", u"waiting...", false},
        {u" [Checksum:#2089b0 2MiB/4MiB(50%)]", {}, true},
        // A check that carries another run's number (text a torrent could hold) is not.
        {u" [Checksum:#aaaaaa 2MiB/4MiB(50%)]", {}, false},
    };
    for (const auto& c : cases) {
        ProgressUpdate update;
        update.size = c.size;
        EXPECT_EQ(ReadoutShowsWork(c.text, run, update, u"0B/4MB"), c.work)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(DisplayThrottle, AtMostOnceASecondWithOneRetryAsked) {
    DisplayThrottle t;
    EXPECT_TRUE(t.Offer(t0).showNow);
    const auto second = t.Offer(t0 + 300ms);
    EXPECT_FALSE(second.showNow);
    EXPECT_GE(second.retryInMs, 700);
    EXPECT_LE(second.retryInMs, 701);
    // Further changes within the second ask for no second retry.
    EXPECT_EQ(t.Offer(t0 + 500ms).retryInMs, 0);
    EXPECT_FALSE(t.Offer(t0 + 999ms).showNow);
    t.Retrying();
    EXPECT_TRUE(t.Offer(t0 + std::chrono::milliseconds(kDisplayIntervalMs)).showNow);
}

}  // namespace
}  // namespace quarvel
