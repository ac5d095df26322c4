// What the title and the taskbar button show for each state of the job: one row a case.
#include <gtest/gtest.h>

#include "app/JobDisplay.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// The rows compare all three outputs of DescribeJob: the title text, the state of the taskbar
// button and the percentage. Everything but the phase is plain input, so a new phase needs a row
// here with the exact title, separators included.
TEST(DescribeJob, TitleAndTaskbarForEachState) {
    using P = JobPhase;
    using T = TaskbarProgress;
    // The view's last flag matters in the Stalled rows: true gives "Waiting for peers", false
    // "Waiting for data".
    const struct {
        JobView view;
        const char16_t* title;
        TaskbarProgress progress;
    } cases[] = {
        {{P::NoTorrent, u"", 0, false}, u"Quarvel", T::None},
        {{P::NoTorrent, u"stale", 40, false}, u"Quarvel", T::None},
        {{P::Shown, u"Fotos été", 0, false}, u"Fotos été — Quarvel", T::None},
        {{P::Reading, u"big.torrent", 0, false}, u"Reading big.torrent… — Quarvel", T::None},
        {{P::Starting, u"n", 0, false}, u"Starting · n — Quarvel", T::Indeterminate},
        {{P::Downloading, u"n", 42, false}, u"42% · n — Quarvel", T::Normal},
        {{P::Downloading, u"n", 0, false}, u"0% · n — Quarvel", T::Normal},
        {{P::Stalled, u"n", 42, true}, u"Waiting for peers · 42% · n — Quarvel", T::Normal},
        {{P::Stalled, u"n", 7, false}, u"Waiting for data · 7% · n — Quarvel", T::Normal},
        {{P::Paused, u"n", 42, false}, u"Paused · 42% · n — Quarvel", T::Paused},
        {{P::Seeding, u"n", 100, false}, u"Complete, seeding · n — Quarvel", T::None},
        {{P::Complete, u"n", 100, false}, u"Complete · n — Quarvel", T::None},
        {{P::Failed, u"n", 13, false}, u"Failed · n — Quarvel", T::Error},
    };
    for (const auto& c : cases) {
        JobDisplay d = DescribeJob(c.view);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.progress, c.progress) << testing::U8(c.title);
        // The percentage passes through unchanged even where it is not drawn: the NoTorrent row
        // with 40 has no progress state and still yields 40.
        EXPECT_EQ(d.percent, c.view.percent) << testing::U8(c.title);
    }
}

TEST(DescribeJob, LongNamesAreCutWithAnEllipsis) {
    // The limit counts UTF-16 units, and a name of exactly that length stays whole.
    const std::u16string sixty(kTitleNameLength, u'a');
    EXPECT_EQ(DescribeJob({JobPhase::Shown, sixty, 0, false}).title, sixty + u" — Quarvel");
    // One unit over the limit keeps limit - 1 units, so the ellipsis brings the name back to the
    // limit.
    EXPECT_EQ(DescribeJob({JobPhase::Shown, sixty + u"b", 0, false}).title,
              std::u16string(kTitleNameLength - 1, u'a') + u"… — Quarvel");
    // A character of two UTF-16 units is never cut in half.
    std::u16string emoji = std::u16string(kTitleNameLength - 2, u'a') + u"\U0001F600xyz";
    // The emoji fills the last two units before the limit, so keeping limit - 1 units would leave
    // half of it. The cut moves back one more unit.
    EXPECT_EQ(DescribeJob({JobPhase::Shown, emoji, 0, false}).title,
              std::u16string(kTitleNameLength - 2, u'a') + u"… — Quarvel");
}

}  // namespace
}  // namespace quarvel
