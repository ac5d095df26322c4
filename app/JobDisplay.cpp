/*
 * Turns a JobView into the window title and taskbar state that the front ends draw. DescribeJob
 * settles the unnamed case first, then shortens the name, formats the percentage and lets the
 * phase choose the words around them. It keeps no state, so equal views give equal displays, which
 * can be compared to skip a redraw.
 */
#include "app/JobDisplay.h"

namespace quarvel {

namespace {

std::u16string ShortName(const std::u16string& name) {
    if (name.size() <= kTitleNameLength) return name;
    // One unit is kept back for the ellipsis, so a 70-unit name becomes 59 units and "…", 60 in
    // all. If unit 59 is the first half of a pair, 58 are kept.
    std::size_t keep = kTitleNameLength - 1;
    // Never half of a character written as two units.
    if (name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
    return name.substr(0, keep) + u'…';
}

std::u16string Percent(int percent) {
    std::u16string text;
    // Digits come out last first, so each goes in at the front: 42 gives "2", then "42". The
    // empty() test lets 0 run once and give "0%"; a negative value is shown as 0.
    for (int v = percent < 0 ? 0 : percent; text.empty() || v != 0; v /= 10)
        text.insert(text.begin(), static_cast<char16_t>(u'0' + v % 10));
    return text + u'%';
}

}  // namespace

JobDisplay DescribeJob(const JobView& view) {
    JobDisplay d;
    d.percent = view.percent;
    // Without a name there is nothing to put in the title, so any phase then shows the plain title
    // and no progress.
    if (view.phase == JobPhase::NoTorrent || view.name.empty()) {
        d.title = u"Quarvel";
        return d;
    }
    const std::u16string name = ShortName(view.name) + u" — Quarvel";
    const std::u16string percent = Percent(view.percent) + u" · ";
    switch (view.phase) {
        case JobPhase::NoTorrent:
        case JobPhase::Shown:
            d.title = name;
            break;
        case JobPhase::Reading:
            // 100,000 files take the tool seconds to list.
            d.title = u"Reading " + ShortName(view.name) + u"… — Quarvel";
            break;
        case JobPhase::FetchingMetadata:
            d.title = u"Fetching metadata · " + name;
            d.progress = TaskbarProgress::Indeterminate;
            break;
        case JobPhase::Starting:
            d.title = u"Starting · " + name;
            d.progress = TaskbarProgress::Indeterminate;
            break;
        case JobPhase::Downloading:
            d.title = percent + name;
            d.progress = TaskbarProgress::Normal;
            break;
        case JobPhase::Stalled:
            d.title =
                (view.noPeers ? u"Waiting for peers · " : u"Waiting for data · ") + percent + name;
            d.progress = TaskbarProgress::Normal;
            break;
        case JobPhase::Paused:
            d.title = u"Paused · " + percent + name;
            d.progress = TaskbarProgress::Paused;
            break;
        case JobPhase::Seeding:
            d.title = u"Complete, seeding · " + name;
            break;
        case JobPhase::Complete:
            d.title = u"Complete · " + name;
            break;
        case JobPhase::Failed:
            d.title = u"Failed · " + name;
            d.progress = TaskbarProgress::Error;
            break;
    }
    return d;
}

}  // namespace quarvel
