// What the program answers on its command line instead of opening its window.
#include <gtest/gtest.h>

#include "app/ProgramOptions.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

// An unknown option gives exit code 2 and a known one 0, both without a window and with no
// operands, even when a file came first: a.torrent followed by -h leaves the operands empty. What
// follows -- is taken as operands, so -- --help opens the window with --help as its file. A lone -
// counts as an unknown option.
TEST(ReadCommandLine, OptionsAnswerWithoutAWindowAndOperandsOpenIt) {
    struct Case {
        std::vector<std::u16string> arguments;
        bool openWindow;
        int exitCode;
        std::vector<std::u16string> operands;
    };
    const Case cases[] = {
        {{}, true, 0, {}},
        {{u"a.torrent"}, true, 0, {u"a.torrent"}},
        {{u"magnet:?xt=urn:btih:x"}, true, 0, {u"magnet:?xt=urn:btih:x"}},
        {{u"a.torrent", u"b.torrent"}, true, 0, {u"a.torrent", u"b.torrent"}},
        {{u"--", u"-odd.torrent"}, true, 0, {u"-odd.torrent"}},
        {{u"--", u"--help"}, true, 0, {u"--help"}},
        {{u"--help"}, false, 0, {}},
        {{u"-h"}, false, 0, {}},
        {{u"a.torrent", u"-h"}, false, 0, {}},
        {{u"--version"}, false, 0, {}},
        {{u"--bogus"}, false, 2, {}},
        {{u"-v"}, false, 2, {}},
        {{u"--versionx"}, false, 2, {}},
        {{u"-"}, false, 2, {}},
        {{u"a.torrent", u"--bogus"}, false, 2, {}},
    };
    for (const Case& c : cases) {
        // The first row has no arguments, so its element 0 must not be read.
        SCOPED_TRACE(c.arguments.empty() ? "" : testing::U8(c.arguments[0]));
        const CommandLine line = ReadCommandLine(c.arguments);
        EXPECT_EQ(line.openWindow, c.openWindow);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.operands, c.operands);
        if (!c.openWindow) {
            // Two bools that differ: exactly one of output and error holds text.
            EXPECT_NE(line.output.empty(), line.error.empty());
        }
    }
    const std::u16string usage = ReadCommandLine({u"--help"}).output;
    // Searching back from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(usage.rfind(u"Usage: quarvel [FILE.torrent | MAGNET-LINK]", 0), 0u);
    EXPECT_NE(usage.find(u"magnet"), std::u16string::npos);
    EXPECT_EQ(ReadCommandLine({u"-h"}).output, usage);
    const CommandLine bogus = ReadCommandLine({u"--bogus"});
    EXPECT_EQ(bogus.error, u"quarvel: unknown option \"--bogus\"\n" + usage);
    EXPECT_EQ(ReadCommandLine({u"--version"}).output.rfind(u"Quarvel ", 0), 0u);
}

// An empty platform name is content with either display. A named one needs its own, so xcb with
// only wayland-0 set counts as missing; in a list such as wayland;xcb one match is enough. The
// part after the colon in xcb:nograb does not lift the need, while offscreen and minimal need no
// display.
TEST(MissingDisplay, SaysSoOnlyWhenThePlatformsDisplayIsNotNamed) {
    struct Case {
        const char16_t* platform;
        const char16_t* display;
        const char16_t* wayland;
        bool missing;
    };
    const Case cases[] = {
        {u"", u":0", u"", false},           {u"", u"", u"", true},
        {u"", u"", u"wayland-0", false},    {u"xcb", u"", u"wayland-0", true},
        {u"xcb", u":1", u"", false},        {u"wayland", u":0", u"", true},
        {u"wayland;xcb", u"", u"w", false}, {u"wayland;xcb", u":0", u"", false},
        {u"offscreen", u"", u"", false},    {u"xcb:nograb", u"", u"", true},
        {u"minimal", u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::U8(c.platform));
        EXPECT_EQ(MissingDisplay(c.platform, c.display, c.wayland).has_value(), c.missing);
    }
    const std::u16string line = *MissingDisplay(u"", u"", u"");
    EXPECT_EQ(line.find(u'\n'), line.size() - 1);  // one line
    EXPECT_NE(line.find(u"DISPLAY is not set"), std::u16string::npos);
}

}  // namespace
}  // namespace quarvel
