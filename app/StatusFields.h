#pragma once

#include <string>
#include <utility>

#include "output/ProgressReader.h"

namespace quarvel {

// The status the job shows, #N, Size, Speed and the bar, as one thing that readouts are written
// into. The bar stays within its range, as the window's does.
class StatusFields {
  public:
    const ProgressView& Now() const { return now_; }
    // Takes what the readout gives (the speed too unless withSpeed is false); true when a field
    // changed.
    bool Show(const ProgressUpdate& update, bool withSpeed = true);
    void Clear() { now_ = {}; }
    // What was shown before, shown again.
    void Restore(ProgressView view) { now_ = std::move(view); }
    bool ClearSpeed();
    // Size emptied, when what is on disk is not known; true when it changed.
    bool ClearSize();
    // The whole shown as done: Size as "TOTAL/TOTAL" (the last readout's total, or torrentTotal
    // when none came), the bar full. True when a field changed.
    bool ShowComplete(const std::u16string& torrentTotal);
    bool Full() const { return now_.bar == kBarMaximum; }

  private:
    ProgressView now_;
};

}  // namespace quarvel
