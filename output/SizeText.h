#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel {

// Rewrites a size or speed as the tool prints it into the form the window shows:
// GiB/MiB/KiB become GB/MB/KB, a " (byte count)" tail is dropped, a bare "B" becomes "Bytes".
std::u16string NormalizeSize(std::u16string_view text);

// A byte count as the tool prints a size ("2.0GiB", "16KiB", "1,023B"): at most three digits
// before the unit up to GiB, one decimal below 10, a value from 922 up shown as 0.9 of the next
// unit. NormalizeSize of it is the window's form.
std::u16string ToolSizeText(int64_t bytes);

// The same, appended to out; saves a temporary where many sizes are joined into lines.
void AppendNormalizedSize(std::u16string& out, std::u16string_view text);
// The same, written at to, which has room for text.size() + kNormalizedSizeGrowth units; returns
// the number written.
inline constexpr std::size_t kNormalizedSizeGrowth = 4;  // "B" becomes "Bytes"
std::size_t WriteNormalizedSize(char16_t* to, std::u16string_view text);

}  // namespace quarvel
