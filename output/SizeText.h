#pragma once

#include <string>
#include <string_view>

namespace quarvel {

// Rewrites a size or speed as the tool prints it into the form the window shows:
// GiB/MiB/KiB become GB/MB/KB, a " (byte count)" tail is dropped, a bare "B" becomes "Bytes".
std::u16string NormalizeSize(std::u16string_view text);

// The same, appended to out; saves a temporary where many sizes are joined into lines.
void AppendNormalizedSize(std::u16string& out, std::u16string_view text);

}  // namespace quarvel
