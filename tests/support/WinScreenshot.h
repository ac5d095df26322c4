#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quarvel::testing {

// Saves what the screen shows of a window, frame included, as a PNG file. What was drawn last
// may not be on the screen yet: let the message loop run a moment before.
bool SaveWindowPng(HWND window, const std::filesystem::path& file);

// What the screen shows in a rectangle (screen coordinates): 0x00RRGGBB pixels, row by row.
std::vector<std::uint32_t> CaptureScreen(const RECT& area);

}  // namespace quarvel::testing
