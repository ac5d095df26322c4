#include "job/RunWatch.h"

namespace quarvel {

namespace {
constexpr auto Ms(int ms) {
    return std::chrono::milliseconds(ms);
}
}  // namespace

void RunWatch::DownloadStarted(Clock::time_point now, bool keepStatus) {
    lastStart = now;
    if (keepStatus) return;
    lastData = now;
    lastConnections = -1;
    phase = JobPhase::Starting;
}

RunWatch::Verdict RunWatch::OnTick(Clock::time_point now) const {
    if (phase == JobPhase::Starting || phase == JobPhase::Downloading)
        return now - lastData >= Ms(kStallMs) ? Verdict::Stalled : Verdict::Nothing;
    if (phase != JobPhase::Stalled || lastConnections != 0) return Verdict::Nothing;
    const auto every = Ms(kRestartStalledMs);
    if (now - lastData < every || now - lastStart < every) return Verdict::Nothing;
    return Verdict::Restart;
}

JobPhase RunWatch::AfterReadout(const ProgressUpdate& update, bool dataArrived, bool complete,
                                Clock::time_point now) {
    if (update.connections) lastConnections = *update.connections;
    if (dataArrived) lastData = now;
    if (complete) return JobPhase::Seeding;
    if (dataArrived || (phase == JobPhase::Starting && !update.Empty()))
        return JobPhase::Downloading;
    return phase;
}

bool ReadoutShowsWork(std::u16string_view text, std::u16string_view runNumber,
                      const ProgressUpdate& update, std::u16string_view sizeBefore) {
    std::u16string checking = u" [Checksum:#";
    checking += runNumber;
    checking += u' ';
    if (text.find(checking) != std::u16string_view::npos) return true;
    return update.size && *update.size != sizeBefore && *update.size != kWaitingText;
}

DisplayThrottle::Decision DisplayThrottle::Offer(Clock::time_point now) {
    const auto interval = Ms(kDisplayIntervalMs);
    if (now - shownAt >= interval) {
        shownAt = now;
        return {true, 0};
    }
    if (pending) return {};
    pending = true;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(interval - (now - shownAt));
    return {false, static_cast<int>(wait.count()) + 1};
}

}  // namespace quarvel
