#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarvel {

// The program's version, from the build's one version number.
std::u16string ProgramVersionText();  // "Quarvel VERSION"

// What the program prints instead of opening its window, for "--version" or "--help" given
// alone; nothing for anything else (a torrent to open, or nothing).
std::optional<std::u16string> InformationRequest(const std::vector<std::u16string>& arguments);

}  // namespace quarvel
