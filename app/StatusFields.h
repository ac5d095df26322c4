#pragma once

#include <string>

#include "app/WindowModel.h"
#include "output/ProgressReader.h"

namespace quarvel {

// The status fields of the window, #N, Size, Speed and the bar, as one thing that readouts are
// written into.
class StatusFields {
  public:
    StatusFields(WindowModel& model, Control& number, Control& size, Control& speed, Control& bar)
        : model_(model), number_(number), size_(size), speed_(speed), bar_(bar) {}

    ProgressView Now() const { return {number_.text, size_.text, speed_.text, bar_.position}; }
    // Writes what the readout gives (the speed too unless withSpeed is false); the bar is
    // repainted at once, so it moves even while the window is busy.
    void Show(ProgressUpdate& update, bool withSpeed = true);
    void Clear();
    // The whole shown as done: Size as "TOTAL/TOTAL" (the last readout's total, or
    // torrentTotal when none came), the bar full.
    void ShowComplete(const std::u16string& torrentTotal);
    bool Full() const { return bar_.position == kBarMaximum; }

  private:
    WindowModel& model_;
    Control& number_;
    Control& size_;
    Control& speed_;
    Control& bar_;
};

}  // namespace quarvel
