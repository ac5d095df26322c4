#pragma once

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

// Runs a program (no shell) and returns its joined stdout and stderr and its exit status.
struct Captured {
    std::string output;
    int exitCode = -1;
};
Captured RunCapture(const std::vector<std::string>& argv, const std::string& outputFile = "");

}  // namespace quarvel::testing
