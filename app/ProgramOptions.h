#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// The program's version, from the build's one version number.
std::u16string ProgramVersionText();  // "Quarvel VERSION"

// What the command line asks for: the window with what to open, or a text printed without one.
struct CommandLine {
    bool openWindow = true;
    std::vector<std::u16string> operands;  // files or magnet links, for the window
    std::u16string output;                 // for the standard output
    std::u16string error;                  // for the standard error
    int exitCode = 0;
};

// -h and --help print the usage, --version the version; an unknown option prints the usage to
// the standard error and exits with 2, without a window; "--" ends the options, so that a file
// whose name begins with "-" can be opened.
CommandLine ReadCommandLine(const std::vector<std::u16string>& arguments);

// Why no window can be opened, in one line, or nothing: Qt's platform (QT_QPA_PLATFORM, by
// default Wayland where a Wayland display is named, else X11) needs its display named in the
// environment; without one Qt would abort.
std::optional<std::u16string> MissingDisplay(std::u16string_view platform,
                                             std::u16string_view x11Display,
                                             std::u16string_view waylandDisplay);

}  // namespace quarvel
