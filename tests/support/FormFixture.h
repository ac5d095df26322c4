#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// The system first: on Windows its header brings windows.h, whose macros must come before the
// core's names.
#ifdef _WIN32
#include "platform/win32/Win32System.h"
#else
#include "platform/posix/PosixSystem.h"
#endif
#include "OpenForms.h"
#include "app/Paths.h"
#include "support/LoopDesktop.h"

namespace quarvel::testing {

#ifdef _WIN32
using NativeSystem = Win32System;
#else
using NativeSystem = PosixSystem;
#endif

// The real system of this platform, but with the program's folder set by the test, so that the
// tool found there is whatever the test put in place.
class TestSystem : public NativeSystem {
  public:
    std::u16string folder;
    std::u16string ExecutableFolder() override { return folder; }
};

// A window driven as the front end would drive it, in a temporary folder of its own that
// stands in for the program's folder. The tool's configuration there keeps it on this machine.
class FormFixture {
  public:
    FormFixture();
    ~FormFixture();

    std::filesystem::path dir;  // also the program's folder
    TestSystem system;
    LoopDesktop desktop;
    std::unique_ptr<TOpenForm> form;

    // The tool's file in the program's folder (aria2c, or aria2c.exe on Windows).
    std::filesystem::path ToolFile() const;
    void UseRealTool();
    void UseFakeTool();
    // A file named like the tool that is not a program (executable where that is a flag), or a
    // folder of that name.
    void UseToolFile(bool executable);
    void UseToolDirectory();

    // Writes a script for the fake tool (a name in UTF-8) and returns its path.
    std::filesystem::path Script(const std::string& name, const std::string& commands);

    // Chooses a file through Browse, then runs the loop until the run has ended.
    void Browse(const std::filesystem::path& file);
    bool RunToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool Running() const { return form->Timer.enabled; }

    // Waits (without running the loop) until the tool has written at least bytes to the pipe.
    bool WaitForOutput(std::size_t bytes,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The tool's process id while it runs (0 otherwise).
    uint32_t ToolPid() const;
};

// Points HOME into dir, with a configuration of the real tool that keeps it on this machine.
void PrepareToolHome(const std::filesystem::path& dir);

// Descriptors (handles on Windows) open in this process; children of it that have ended but
// were not reaped (none on Windows, where ended processes leave nothing behind).
int OpenDescriptorCount();
int ZombieChildCount();
int ChildProcessCount();  // live or not
bool ProcessAlive(uint32_t pid);

}  // namespace quarvel::testing
