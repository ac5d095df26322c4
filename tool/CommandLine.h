#pragma once

#include <string>
#include <vector>

// One command line from an argument list, quoted by the rules Windows programs use to split
// it again, so that every item arrives as exactly one argument. Used by the Windows build.
namespace quarvel {

std::u16string QuoteWindowsArgument(const std::u16string& argument, bool alwaysQuote = false);

// The first two items (the program and the torrent) are always quoted.
std::u16string JoinWindowsCommandLine(const std::vector<std::u16string>& arguments);

}  // namespace quarvel
