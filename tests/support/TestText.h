#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "output/Text.h"

namespace quarvel::testing {

inline std::u16string U(const std::string& utf8) {
    return Utf8ToUtf16(utf8);
}
inline std::string U8(const std::u16string& text) {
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
