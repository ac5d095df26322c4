#pragma once

#include <windows.h>

#include <filesystem>

namespace quarvel::testing {

// Saves what the screen shows of a window, frame included, as a PNG file.
bool SaveWindowPng(HWND window, const std::filesystem::path& file);

}  // namespace quarvel::testing
