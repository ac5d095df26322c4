#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// The system first: on Windows its header brings windows.h, whose macros must come before the
// core's names.
#include "support/ProgramFolder.h"
#include "OpenForms.h"
#include "output/Paths.h"
#include "support/LoopDesktop.h"

namespace quarvel::testing {

// Writes a script for the fake tool (a name in UTF-8) into the folder and returns its path. A
// ".torrent" is a small well-formed torrent that carries the script, as the job reads a
// torrent's bytes beside the tool.
std::filesystem::path FakeToolScript(const ProgramFolder& folder, const std::string& name,
                                     const std::string& commands);

// A window driven as the front end would drive it, in a program folder of its own (see
// ProgramFolder), with the real system of this platform.
class FormFixture {
  public:
    FormFixture();
    ~FormFixture();

    ProgramFolder folder;
    const std::filesystem::path& dir;  // the program's folder
    TestSystem system;
    LoopDesktop desktop;
    std::unique_ptr<TOpenForm> form;

    // The tool's file in the program's folder (aria2c, or aria2c.exe on Windows).
    std::filesystem::path ToolFile() const { return folder.ToolFile(); }
    void UseRealTool();
    void UseFakeTool();
    // A file named like the tool that is not a program (executable where that is a flag), or a
    // folder of that name.
    void UseToolFile(bool executable);
    void UseToolDirectory();

    // A script for the fake tool in the program's folder (see FakeToolScript).
    std::filesystem::path Script(const std::string& name, const std::string& commands);

    // Chooses a file through Browse, then runs the loop until the run has ended.
    void Browse(const std::filesystem::path& file);
    bool RunToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool Running() const { return form->Timer.enabled; }

    // Runs the loop (its ticks only where they are automatic) until the run just begun has its
    // tool, which a download starts once what is on disk has been looked at aside; false when
    // it ended without one.
    bool AwaitTool(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Waits (without running the loop) until the tool has written at least bytes to the pipe.
    bool WaitForOutput(std::size_t bytes,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The tool's process id while it runs (0 otherwise).
    uint32_t ToolPid() const;
};

// Descriptors (handles on Windows) open in this process; children of it that have ended but
// were not reaped (none on Windows, where ended processes leave nothing behind).
int OpenDescriptorCount();
int ZombieChildCount();
int ChildProcessCount();  // live or not
bool ProcessAlive(uint32_t pid);

}  // namespace quarvel::testing
