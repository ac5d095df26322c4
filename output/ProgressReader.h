#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel {

// What the status fields show now: Edit14 (#N), Edit10 (size), Edit12 (speed), the bar.
struct ProgressView {
    std::u16string number;
    std::u16string size;
    std::u16string speed;
    int bar = 0;
};

// The changes one drained text asks for; a field without a value stays as it is.
struct ProgressUpdate {
    std::optional<std::u16string> number;
    std::optional<std::u16string> size;
    std::optional<std::u16string> speed;
    std::optional<int> bar;

    bool Empty() const { return !number && !size && !speed && !bar; }
};

inline constexpr int kBarMaximum = 100;
inline constexpr std::u16string_view kWaitingText = u"waiting...";

// Reads the first progress readout in a drained text. Two forms are understood: the one with
// "SIZE:"/"SPD:" markers, and the one the current tool prints ("[#gid done/total(p%) ...
// DL:speed ...]", and "[#gid SEED(ratio) ...]" once the content is complete).
ProgressUpdate ReadProgress(std::u16string_view text, const ProgressView& now);

}  // namespace quarvel
