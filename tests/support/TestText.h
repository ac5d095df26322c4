#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/Text.h"
#include "output/TextLines.h"

namespace quarvel {

// Lines as a failed expectation shows them: each quoted, on a line of its own.
inline void PrintTo(const TextLines& lines, std::ostream* os) {
    *os << "{";
    for (std::u16string_view line : lines) *os << "\n  \"" << Utf16ToUtf8(line) << "\"";
    *os << " }";
}

}  // namespace quarvel

namespace quarvel::testing {

inline std::u16string U(const std::string& utf8) {
    return Utf8ToUtf16(utf8);
}
inline std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

#ifndef _WIN32
// Runs a program (no shell) and returns its joined stdout and stderr and its exit status.
struct Captured {
    std::string output;
    int exitCode = -1;
};
// Starts a program (no shell) with stdin on /dev/null and stdout and stderr on outputFd, or on
// outputFile when one is named; its pid, or 0 when it cannot start.
pid_t Spawn(const std::vector<std::string>& argv, int outputFd, const std::string& outputFile = "");
Captured RunCapture(const std::vector<std::string>& argv, const std::string& outputFile = "");
#endif

}  // namespace quarvel::testing
