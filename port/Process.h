#pragma once

#include <cstdint>

namespace quarvel {

// Whatever the system layer needs to read a tool's exit code and stop it; 0 is none.
using ProcessHandle = std::uintptr_t;

// The exit code reported while a process is still running.
constexpr uint32_t kStillActive = 259;

// How long a tool is given to save its state and exit after being asked to stop.
constexpr int kStopGraceMs = 3000;

}  // namespace quarvel
