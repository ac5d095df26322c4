/*
 * Decides, before a window exists, whether one should be opened. ReadCommandLine sorts the
 * arguments into operands for the window or ends with a text to print and an exit code.
 * MissingDisplay takes the platform and display settings as arguments and gives a message when no
 * listed platform can be used.
 */
#include "app/ProgramOptions.h"

#include <algorithm>

#include "output/Text.h"

namespace quarvel {

namespace {

constexpr char16_t kUsage[] =
    u"Usage: quarvel [FILE.torrent | MAGNET-LINK]\n"
    u"Shows what a torrent holds and downloads it. A magnet link (magnet:?xt=urn:btih:...) is\n"
    u"fetched from peers first and saved as a .torrent file in your download folder.\n"
    u"  -h, --help   print this text and exit\n"
    u"  --version    print the version and exit\n"
    u"  --           what follows is a file, even when its name begins with -\n";

}  // namespace

std::u16string ProgramVersionText() {
    return u"Quarvel " + Utf8ToUtf16(QUARVEL_VERSION);
}

CommandLine ReadCommandLine(const std::vector<std::u16string>& arguments) {
    CommandLine line;
    bool options = true;
    for (const std::u16string& argument : arguments) {
        // An empty argument counts as an operand, and the test for it must precede the look at its
        // first character. After "--" everything lands here, even a second "--".
        if (!options || argument.empty() || argument[0] != u'-') {
            line.operands.push_back(argument);
        } else if (argument == u"--") {
            options = false;
        } else if (argument == u"-h" || argument == u"--help") {
            // Help, version and an unknown option return at once, discarding operands already
            // collected; the first of them on the line decides.
            return {false, {}, kUsage, {}, 0};
        } else if (argument == u"--version") {
            return {false, {}, ProgramVersionText() + u"\n", {}, 0};
        } else {
            return {false, {}, {}, u"quarvel: unknown option \"" + argument + u"\"\n" + kUsage, 2};
        }
    }
    return line;
}

std::optional<std::u16string> MissingDisplay(std::u16string_view platform,
                                             std::u16string_view x11Display,
                                             std::u16string_view waylandDisplay) {
    // QT_QPA_PLATFORM is a list tried in order, each name maybe with options after a colon.
    std::u16string_view wanted = platform.empty() ? u"xcb;wayland" : platform;
    std::u16string_view firstDisplay;
    while (!wanted.empty()) {
        const std::size_t end = std::min(wanted.find(u';'), wanted.size());
        // The colon may belong to a later entry, so the name ends at whichever comes first:
        // "xcb;vnc:size=9" gives "xcb".
        const std::u16string_view name = wanted.substr(0, std::min(wanted.find(u':'), end));
        // The bound lets the last entry, which has no semicolon after it, leave an empty rest
        // instead of a start past the end.
        wanted = wanted.substr(std::min(end + 1, wanted.size()));
        const bool x11 = name == u"xcb";
        const bool wayland = name.substr(0, 7) == u"wayland";
        // Other platforms (offscreen, a framebuffer, VNC) need no display named.
        if ((x11 && !x11Display.empty()) || (wayland && !waylandDisplay.empty()) ||
            (!x11 && !wayland && !name.empty()))
            return std::nullopt;
        // The message names the variable of the first platform tried, as that is the preferred
        // one.
        if (firstDisplay.empty()) firstDisplay = x11 ? u"DISPLAY" : u"WAYLAND_DISPLAY";
    }
    return u"quarvel: no display to open the window on (" + std::u16string(firstDisplay) +
           u" is not set); start it in a desktop session, or with xvfb-run -a quarvel\n";
}

}  // namespace quarvel
