#include "output/ProgressReader.h"

#include <algorithm>

#include "output/SizeText.h"
#include "output/Text.h"

namespace quarvel {

namespace {

using Pos = std::ptrdiff_t;

Pos Find(std::u16string_view sub, std::u16string_view text, Pos from) {
    return static_cast<Pos>(PosFrom(sub, text, static_cast<std::size_t>(from)));
}

// The text strictly between a start marker of length markerLength at s and the end marker at e.
std::u16string_view Between(std::u16string_view text, Pos s, Pos markerLength, Pos e) {
    return TrimView(Copy(text, s + markerLength, e - s - markerLength));
}

void SetIfChanged(std::optional<std::u16string>& field, const std::u16string& shown,
                  std::u16string value) {
    if (shown != value) field = std::move(value);
}

// The speed field as shown: the field's pending value if this call already set one.
const std::u16string& CurrentSpeed(const ProgressUpdate& update, const ProgressView& now) {
    return update.speed ? *update.speed : now.speed;
}

void ShowSize(std::u16string value, ProgressUpdate& update, const ProgressView& now) {
    SetIfChanged(update.size, now.size, std::move(value));
    if (CurrentSpeed(update, now).empty()) update.speed = std::u16string(kWaitingText);
}

void ShowSpeed(std::u16string value, ProgressUpdate& update, const ProgressView& now) {
    if (CurrentSpeed(update, now) != value) update.speed = std::move(value);
}

void RaiseBar(int percent, ProgressUpdate& update, const ProgressView& now) {
    if (percent < 0 || percent <= now.bar) return;
    // The bar holds its range: a higher figure fills it.
    int position = std::min(percent, kBarMaximum);
    if (position > now.bar) update.bar = position;
}

// The end of a token of the current readout form: the first of the given stops, or 0 when the
// text ends first (a readout cut between two drains is not read).
Pos TokenEnd(std::u16string_view text, Pos from, std::u16string_view stops) {
    for (Pos i = from; i <= static_cast<Pos>(text.size()); ++i) {
        if (stops.find(text[static_cast<std::size_t>(i - 1)]) != std::u16string_view::npos)
            return i;
    }
    return 0;
}

void ReadMarkedForm(std::u16string_view text, Pos a, ProgressUpdate& update,
                    const ProgressView& now) {
    Pos s = Find(u"SIZE:", text, a);
    Pos e = Find(u"(", text, a);
    if (s > 0 && e > 0 && s < e) {
        std::u16string_view v = Between(text, s, 5, e);
        if (!v.empty()) ShowSize(NormalizeSize(v), update, now);
    }
    s = Find(u"SPD:", text, a);
    e = Find(u"UP:", text, a);
    if (s > 0 && e > 0 && s < e) {
        std::u16string_view v = Between(text, s, 4, e);
        if (!v.empty()) ShowSpeed(NormalizeSize(v), update, now);
    }
}

// Returns true for a seeding readout, which has no percentage of its own.
bool ReadCurrentForm(std::u16string_view text, Pos a, ProgressUpdate& update,
                     const ProgressView& now) {
    Pos space = Find(u" ", text, a);
    if (space == 0) return false;
    std::u16string_view afterNumber = text.substr(static_cast<std::size_t>(space));

    if (StartsWith(afterNumber, u"SEED(")) {
        // Seeding: the content is complete. The size shows the total as done, and the speed
        // field shows the upload speed, or nothing when the tool is not uploading.
        std::size_t slash = now.size.rfind(u'/');
        if (slash != std::u16string::npos) {
            std::u16string total = now.size.substr(slash + 1);
            SetIfChanged(update.size, now.size, total + u'/' + total);
        }
        std::u16string upload;
        Pos ul = Find(u"UL:", text, space);
        Pos readoutEnd = Find(u"]", text, space);
        if (ul > 0 && (readoutEnd == 0 || ul < readoutEnd)) {
            Pos end = TokenEnd(text, ul + 3, u" ](");
            std::u16string_view v = end > 0 ? TrimView(Copy(text, ul + 3, end - ul - 3)) : u"";
            if (!v.empty()) upload = NormalizeSize(std::u16string(v) + u's');
        }
        if (now.speed != upload) update.speed = std::move(upload);
        if (now.bar < kBarMaximum) update.bar = kBarMaximum;
        return true;
    }

    Pos cn = Find(u" CN:", text, space);
    if (cn > 0) {
        Pos cnEnd = TokenEnd(text, cn + 4, u" ]");
        if (cnEnd > 0) {
            int count = IntFromText(Copy(text, cn + 4, cnEnd - cn - 4), -1);
            if (count >= 0) update.connections = count;
        }
    }

    Pos end = TokenEnd(text, space + 1, u"( ]");
    std::u16string_view size = end > 0 ? TrimView(Copy(text, space + 1, end - space - 1)) : u"";
    if (!size.empty()) ShowSize(NormalizeSize(size), update, now);

    Pos dl = Find(u"DL:", text, a);
    if (dl > 0) {
        Pos speedEnd = TokenEnd(text, dl + 3, u" ]");
        std::u16string_view v =
            speedEnd > 0 ? TrimView(Copy(text, dl + 3, speedEnd - dl - 3)) : u"";
        if (!v.empty()) ShowSpeed(NormalizeSize(std::u16string(v) + u's'), update, now);
    }
    return false;
}

bool IsBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// The readout the tool printed last in a drained text: "[#" at the start of a line, up to the
// "]" that closes it on the same line. A readout of the form with "SIZE:", which has no
// bracket, runs to the end of its line. Anything else that holds "[#" (a file name in a notice,
// a readout cut off by the end of the drain) is no readout.
std::u16string_view LastReadout(std::u16string_view text, bool startsLine,
                                std::u16string_view runNumber) {
    std::u16string_view last;
    for (std::size_t p = text.find(u"[#"); p != std::u16string_view::npos;
         p = text.find(u"[#", p + 1)) {
        if (p == 0 ? !startsLine : !IsBreak(text[p - 1])) continue;
        if (!runNumber.empty() && (text.substr(p + 2, runNumber.size()) != runNumber ||
                                   text.substr(p + 2 + runNumber.size(), 1) != u" "))
            continue;
        std::size_t end = p + 2;
        while (end < text.size() && text[end] != u']' && !IsBreak(text[end])) ++end;
        if (end < text.size() && text[end] == u']') {
            last = text.substr(p, end - p + 1);
        } else {
            std::u16string_view line = text.substr(p, end - p);
            if (line.find(u"SIZE:") != std::u16string_view::npos) last = line;
        }
    }
    return last;
}

}  // namespace

ProgressUpdate ReadProgress(std::u16string_view drained, const ProgressView& now, bool startsLine,
                            std::u16string_view runNumber) {
    ProgressUpdate update;
    std::u16string_view text = LastReadout(drained, startsLine, runNumber);
    if (text.empty()) return update;
    const Pos a = 1;
    const bool marked = Find(u"SIZE:", text, a) > 0;

    // Download number: the form with "SIZE:" numbers downloads in decimal; the current one
    // names them by the first hexadecimal digits of their id, shown as printed.
    Pos e = Find(u" ", text, a);
    if (e > 0 && a < e) {
        std::u16string_view v = Between(text, a, 2, e);
        if (!v.empty() && (!marked || IntFromText(v, -1) >= 0))
            SetIfChanged(update.number, now.number, std::u16string(v));
    }

    if (marked) {
        ReadMarkedForm(text, a, update, now);
    } else {
        if (ReadCurrentForm(text, a, update, now)) return update;
    }

    // Percentage.
    Pos s = Find(u"(", text, a);
    e = Find(u"%)", text, a);
    if (s > 0 && e > 0) {
        std::u16string_view v = Between(text, s, 1, e);
        if (!v.empty()) RaiseBar(IntFromText(v, -1), update, now);
    }
    return update;
}

}  // namespace quarvel
