/*
 * Checks how text printed by the download tool becomes the number, size, speed and bar that the
 * window shows. Each case hands ReadProgress a piece of text and the view as it stands, applies
 * the returned update to a view and compares the result. The current view is an input because the
 * bar may not fall, a speed already shown is not replaced by the waiting text, and seeding
 * completes a known size. Later tests add two more inputs: whether the text begins at the start of
 * a line, and the number of the run's own download.
 */
#include <gtest/gtest.h>

#include "output/ProgressReader.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// Applies an update the way the window does.
ProgressView Apply(ProgressView view, const ProgressUpdate& u) {
    // An absent field keeps the old value, while a present but empty one clears it: that is how a
    // seeding readout removes the last download speed.
    if (u.number) view.number = *u.number;
    if (u.size) view.size = *u.size;
    if (u.speed) view.speed = *u.speed;
    if (u.bar) view.bar = *u.bar;
    return view;
}

// The view before is both what ReadProgress is told and what the update is applied to. The view
// after is complete, so a field that should stay put has to be repeated there.
struct ProgressCase {
    const char* note;
    const char16_t* text;
    ProgressView before;
    ProgressView after;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step.
template <std::size_t N>
void ExpectCases(const ProgressCase (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        ProgressView after = Apply(c.before, ReadProgress(c.text, c.before));
        EXPECT_EQ(after.number, c.after.number);
        EXPECT_EQ(after.size, c.after.size);
        EXPECT_EQ(after.speed, c.after.speed);
        EXPECT_EQ(after.bar, c.after.bar);
    }
}

// Units lose their i, so 12.3MiB becomes 12.3MB, and a size ending in a bare number of bytes ends
// in Bytes: 1B becomes 1Bytes. With the bar at 20, a 10% readout leaves it there and a 150% one
// stops at 100. In this form a bare hex number such as 2089b0 leaves the old number standing, but
// $1F and 007 are shown as written.
TEST(ReadProgress, MarkedReadout) {
    // In the last row the final readout has no bracket after its size, so size and bar stay
    // untouched; the 3B(4%) of the line before must not fill the gap.
    const ProgressCase cases[] = {
        {"worked example",
         u"[#1 SIZE:12.3MiB/45.6MiB(26%) SPD:1.2MiBs UP:0Bs",
         {},
         {u"1", u"12.3MB/45.6MB", u"1.2MBs", 26}},
        {"no anchor", u"SIZE:1MiB(5%) SPD:1Bs UP:", {u"7", u"s", u"v", 3}, {u"7", u"s", u"v", 3}},
        {"waiting without a speed",
         u"[#2 SIZE:0B/1.0GiB(0%)",
         {},
         {u"2", u"0B/1.0GB", u"waiting...", 0}},
        {"waiting only into an empty speed",
         u"[#2 SIZE:0B/1.0GiB(0%)",
         {u"", u"", u"5Bs", 0},
         {u"2", u"0B/1.0GB", u"5Bs", 0}},
        {"hex number not shown",
         u"[#2089b0 SIZE:1B(1%)",
         {u"9", u"", u"", 0},
         {u"9", u"1Bytes", u"waiting...", 1}},
        {"leading zeros kept", u"[#007 SIZE:1B(1%)", {}, {u"007", u"1Bytes", u"waiting...", 1}},
        {"prefixed hex shown as written",
         u"[#$1F SIZE:1B(1%)",
         {},
         {u"$1F", u"1Bytes", u"waiting...", 1}},
        {"empty number",
         u"[# SIZE:1B(1%)",
         {u"4", u"", u"", 0},
         {u"4", u"1Bytes", u"waiting...", 1}},
        {"bar never goes back",
         u"[#1 SIZE:1B(10%)",
         {u"1", u"1Bytes", u"x", 20},
         {u"1", u"1Bytes", u"x", 20}},
        {"bar holds its range",
         u"[#1 SIZE:1B(150%)",
         {u"1", u"1Bytes", u"x", 20},
         {u"1", u"1Bytes", u"x", 100}},
        {"percent before bracket",
         u"[#1 %) SIZE:1B(",
         {u"1", u"", u"x", 5},
         {u"1", u"1Bytes", u"x", 5}},
        {"several readouts: values from the last",
         u"[#1 SIZE:1B(1%) SPD:2Bs UP:\n[#2 SIZE:9B(9%) SPD:9Bs UP:",
         {},
         {u"2", u"9Bytes", u"9Bs", 9}},
        {"a marker the readout lacks is not looked for on other lines",
         u"[#1 SIZE:3B(4%)\n[#1 SIZE:1B SPD:2Bs UP: x\n",
         {},
         {u"1", u"", u"2Bs", 0}},
    };
    ExpectCases(cases);
}

// Here the speed comes without a trailing s and gains one: DL:2.5MiB is shown as 2.5MBs. When both
// directions are printed, the download speed wins. SEED sets the bar to 100 and lifts the first
// half of the size to the total, 25MB/28MB to 28MB/28MB; the speed is then the upload's, or empty
// if there is none. Neither half of a readout cut in two changes anything by itself.
TEST(ReadProgress, CurrentToolReadout) {
    const ProgressCase cases[] = {
        {"downloading",
         u"[#503949 5.0MiB/28MiB(17%) CN:1 SD:0 DL:2.5MiB ETA:9s]",
         {},
         {u"503949", u"5.0MB/28MB", u"2.5MBs", 17}},
        {"no ETA",
         u"[#503949 25MiB/28MiB(88%) CN:1 SD:0 DL:4.1MiB]",
         {u"503949", u"5.0MB/28MB", u"2.5MBs", 17},
         {u"503949", u"25MB/28MB", u"4.1MBs", 88}},
        {"zero speed", u"[#1 0B/28MiB(0%) CN:0 SD:0 DL:0B]", {}, {u"1", u"0B/28MB", u"0Bs", 0}},
        {"hex gid shown as printed",
         u"[#2089b0 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]",
         {u"23832", u"", u"", 0},
         {u"2089b0", u"1.0MB/2.0MB", u"1KBs", 50}},
        {"no percentage yet",
         u"[#2089b0 0B/0B CN:1 SD:0 DL:0B]",
         {},
         {u"2089b0", u"0B/0Bytes", u"0Bs", 0}},
        {"upload too",
         u"[#1 9MiB/10MiB(90%) CN:2 SD:1 DL:1MiB UL:12KiB(3MiB) ETA:1s]",
         {},
         {u"1", u"9MB/10MB", u"1MBs", 90}},
        {"seeding completes the bar and the size",
         u"[#503949 SEED(0.0) CN:0 SD:0]",
         {u"503949", u"25MB/28MB", u"4.1MBs", 88},
         {u"503949", u"28MB/28MB", u"", 100}},
        {"seeding shows the upload speed",
         u"[#503949 SEED(0.5) CN:1 SD:0 UL:64KiB(14MiB)]",
         {u"503949", u"28MB/28MB", u"", 100},
         {u"503949", u"28MB/28MB", u"64KBs", 100}},
        {"seeding before any size", u"[#1 SEED(0.0) CN:0 SD:0]", {}, {u"1", u"", u"", 100}},
        {"split readout: first half", u"[#1 5.0Mi", {}, {}},
        {"split readout: second half",
         u"B/28MiB(17%) DL:1B]",
         {u"1", u"", u"", 0},
         {u"1", u"", u"", 0}},
    };
    ExpectCases(cases);
}

// What else the tool prints around its readouts: file names in notices and in the results
// table, the Windows form (CR, 79 spaces, CR, the readout, no line feed) and coloured notices.
TEST(ReadProgress, OnlyTheToolsOwnReadoutsCount) {
    const std::u16string pad(79, u' ');
    // Expected values are number|size|speed|bar, so |||0 means nothing was read. A readout counts
    // only where its bracket opens a line, after a line feed, a carriage return or at the start of
    // the text, and only if it is closed: [#1a2b3c 1GB followed by a line feed is ignored.
    const std::u16string cases[][2] = {
        {u"[#1a2b3c 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]\n"
         u"12/17 10:00:00 [NOTICE] Download complete: /o/Show [#12] Episode (720p).mkv\n",
         u"1a2b3c|1.0MB/2.0MB|1KBs|50"},
        {u"FILE: /o/Show [#12] Episode (720p).mkv\n", u"|||0"},
        {u"FILE: /o/x [#7 1GiB/1GiB(99%) CN:1 DL:9GiB] y\n", u"|||0"},
        {u"[#1a2b3c 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]\nFILE: /o/a SIZE:9B(9%) SPD:9Bs UP:\n",
         u"1a2b3c|1.0MB/2.0MB|1KBs|50"},
        {u"gid   |stat|avg speed  |path/URI\n"
         u"1a2b3c|OK  |   1.0MiB/s|/o/[#7 SIZE:1B(99%) SPD:9Bs UP:\n",
         u"|||0"},
        {u"[#1a2b3c 1GB\n\n12/17 ...", u"|||0"},
        {u"[#1a2b3c 5.0MiB/28MiB(98%) CN:1 DL:1MiB]\n[#1a2b3c SEED(0.0) CN:0 SD:0]\n",
         u"1a2b3c|||100"},
        {u"\r" + pad + u"\r[#81e56d 39MiB/190MiB(20%) CN:1 SD:0 DL:7.9MiB ETA:19s]",
         u"81e56d|39MB/190MB|7.9MBs|20"},
        {u"\r" + pad + u"\r[#81e56d 39MiB/190MiB(20%) CN:1 SD:0 DL:7.9MiB ETA:19s]\r" + pad +
             u"\r[#81e56d 58MiB/190MiB(30%) CN:1 SD:0 DL:8MiB ETA:9s]",
         u"81e56d|58MB/190MB|8MBs|30"},
        {u"\x1b[1;32mNOTICE\x1b[0m] Download complete: Z:/o/[#3 1B/1B(100%) DL:1B].bin\n", u"|||0"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::U8(text));
        // Both the view passed in and the one updated are empty, so a seeding line after a 98%
        // readout gives 1a2b3c|||100: the size in the earlier readout is not carried over.
        ProgressView v = Apply({}, ReadProgress(text, {}));
        EXPECT_EQ(
            v.number + u"|" + v.size + u"|" + v.speed + u"|" + testing::U(std::to_string(v.bar)),
            expected);
    }
}

// Raw text inside the tool's notices (a web seed's address, a tracker's message) can start a
// line shaped exactly like a readout; only the run's own download number makes one count.
TEST(ReadProgress, OnlyReadoutsOfTheRunsOwnDownloadCount) {
    // The number must match whole: 1a2b3cd is refused although it begins with 1a2b3c. A foreign
    // readout after a genuine one is passed over, and the genuine one still supplies the values.
    const std::u16string cases[][2] = {
        {u"[#1a2b3c 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]\n", u"1a2b3c|1.0MB/2.0MB|1KBs|50"},
        {u"[#1a2b3c 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]\n"
         u"[ERROR] Download aborted. URI=http://127.0.0.1/x\n[#dead00 9.0GiB/9.0GiB(99%) CN:1 "
         u"DL:9.9GiB]\n",
         u"1a2b3c|1.0MB/2.0MB|1KBs|50"},
        {u"[#dead00 SEED(0.0) CN:0 SD:0]\n", u"|||0"},
        {u"[#1a2b3cd 9.0GiB/9.0GiB(99%) DL:9GiB]\n", u"|||0"},
        {u"[#1 SIZE:12.3MiB/45.6MiB(99%) SPD:1.2MiBs UP:0Bs\n", u"|||0"},
        {u"[#1a2b3c 1.0MiB/2.0MiB(50%) CN:1 DL:1KiB]\n[#1a2b3c SEED(0.0) CN:0 SD:0]\n",
         u"1a2b3c|||100"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::U8(text));
        // The true says that the text begins at the start of a line; the last argument is the
        // run's own download number.
        ProgressView v = Apply({}, ReadProgress(text, {}, true, u"1a2b3c"));
        EXPECT_EQ(
            v.number + u"|" + v.size + u"|" + v.speed + u"|" + testing::U(std::to_string(v.bar)),
            expected);
    }
}

TEST(ReadProgress, ADrainThatStartsMidLineHoldsNoReadoutAtItsStart) {
    // The end of a notice whose file name contains a readout. Cut off here, it looks genuine, and
    // only the third argument tells the two apart.
    const std::u16string tail = u"[#7 1GiB/1GiB(99%) CN:1 DL:9GiB] (720p).mkv\n";
    EXPECT_TRUE(ReadProgress(tail, {}, false).Empty());
    EXPECT_FALSE(ReadProgress(tail, {}, true).Empty());
    // This answer can serve as the next piece's line-start flag. A carriage return ends a line
    // just as a line feed does, and an empty piece keeps the true it was given.
    EXPECT_FALSE(EndsLine(u"Download complete: /o/Show ", true));
    EXPECT_TRUE(EndsLine(u"x\r", false));
    EXPECT_TRUE(EndsLine(u"", true));
}

// Reading the same text again must give an empty update, not the same values repeated.
TEST(ReadProgress, WritesOnlyWhatChanges) {
    for (const char16_t* text :
         {u"[#1 SIZE:12.3MiB/45.6MiB(26%) SPD:1.2MiBs UP:0Bs",
          u"[#1 5.0MiB/28MiB(17%) CN:1 SD:0 DL:2.5MiB ETA:9s]", u"[#1 SEED(0.0) CN:0 SD:0]"}) {
        // The starting size gives the seeding text something to complete, 1MB/2MB to 2MB/2MB, so
        // the second reading also covers a size that is already complete.
        ProgressView once =
            Apply({u"", u"1MB/2MB", u"", 0}, ReadProgress(text, {u"", u"1MB/2MB", u"", 0}));
        EXPECT_TRUE(ReadProgress(text, once).Empty()) << testing::U8(text);
    }
}

}  // namespace
}  // namespace quarvel
