#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "OpenForms.h"
#include "platform/posix/PosixSystem.h"
#include "support/LoopDesktop.h"

namespace quarvel::testing {

// The real POSIX system, but with the program's folder set by the test, so that the "aria2c"
// found there is whatever the test put in place.
class TestSystem : public PosixSystem {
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

    void UseRealTool();
    void UseFakeTool();
    // A file named aria2c that is not a program, or a folder of that name.
    void UseToolFile(bool executable);
    void UseToolDirectory();

    // Writes a script for the fake tool and returns its path.
    std::filesystem::path Script(const std::string& name, const std::string& commands);

    // Chooses a file through Browse, then runs the loop until the run has ended.
    void Browse(const std::filesystem::path& file);
    bool RunToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool Running() const { return form->Timer.enabled; }

    // Waits (without running the loop) until the tool has written at least bytes to the pipe.
    bool WaitForOutput(std::size_t bytes,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The tool's pid while it runs (0 otherwise).
    pid_t ToolPid() const;
};

// Points HOME into dir, with a configuration of the real tool that keeps it on this machine.
void PrepareToolHome(const std::filesystem::path& dir);

// Descriptors open in this process, and children of it that have ended but were not reaped.
int OpenDescriptorCount();
int ZombieChildCount();
int ChildProcessCount();  // live or not
bool ProcessAlive(pid_t pid);

}  // namespace quarvel::testing
