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
    // What the readout says of the run's connections (its "CN:" figure); not shown in a field.
    std::optional<int> connections;

    bool Empty() const { return !number && !size && !speed && !bar; }
};

inline constexpr int kBarMaximum = 100;
inline constexpr std::u16string_view kWaitingText = u"waiting...";

// Reads the last progress readout in a drained text. Two forms are understood: the one with
// "SIZE:"/"SPD:" markers, and the one the current tool prints ("[#gid done/total(p%) ...
// DL:speed ...]", and "[#gid SEED(ratio) ...]" once the content is complete). startsLine tells
// whether the text starts a line of the tool's output (the previous drain ended with a line
// break, or the run has just started): a readout is only ever printed at the start of a line.
// runNumber: the run's download as the tool numbers it in readouts (the first six hexadecimal
// digits of the id the program gave the run). Text the tool prints raw (a tracker's message, a
// web seed's address) can hold a line shaped exactly like a readout, and other downloads' ids
// appear in the tool's notices; only a readout that carries the run's own number counts. Empty:
// any readout counts.
ProgressUpdate ReadProgress(std::u16string_view text, const ProgressView& now,
                            bool startsLine = true, std::u16string_view runNumber = {});

// Whether the text after this drained text starts a line.
inline bool EndsLine(std::u16string_view text, bool startsLine) {
    return text.empty() ? startsLine : (text.back() == u'\r' || text.back() == u'\n');
}

}  // namespace quarvel
