#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::testing {

// A path as the UTF-8 text ChildProcess takes for an argument, on both systems.
std::string Utf8Path(const std::filesystem::path& path);

// A program a test starts (no shell; stdin on the null device, stdout and stderr into a file
// when one is named, else nowhere), ended and reaped when the object goes if it still runs.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ != 0; }
    uint32_t Pid() const { return pid_; }
    // Ends it at once, as the system kills a program (SIGKILL; TerminateProcess).
    void Kill();
#ifndef _WIN32
    void Signal(int signal);
#endif
    // Waits up to limit for it to end; its exit code (128 + the signal when one ended it), or
    // -1 when it still runs.
    int Wait(std::chrono::milliseconds limit);

  private:
    uint32_t pid_ = 0;
    std::uintptr_t handle_ = 0;  // the process handle on Windows
    int code_ = -1;
};

}  // namespace quarvel::testing
