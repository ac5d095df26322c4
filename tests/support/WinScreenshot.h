#pragma once

#include <windows.h>

#include <filesystem>

namespace quarvel::testing {

// Saves what the screen shows of a window, frame included, as a PNG file. What was drawn last
// may not be on the screen yet: let the message loop run a moment before.
bool SaveWindowPng(HWND window, const std::filesystem::path& file);

}  // namespace quarvel::testing
