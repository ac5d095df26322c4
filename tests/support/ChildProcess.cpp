/*
 * Starts a program, waits for it and ends it, once for Windows and once for POSIX systems. The
 * constructor keeps what identifies the process, Wait stores the exit code in code_, and the
 * destructor builds on Wait and Kill. On POSIX a code_ of 0 or more also marks the child as
 * reaped, after which its id is not used again.
 */
#include "support/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>

#include "tool/CommandLine.h"
#else
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "support/TestText.h"
#endif

#include "output/Text.h"

namespace quarvel::testing {

std::string Utf8Path(const std::filesystem::path& path) {
    return Utf16ToUtf8(path.u16string());
}

#ifdef _WIN32

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output) {
    std::vector<std::u16string> arguments;
    for (const auto& a : argv) arguments.push_back(Utf8ToUtf16(a));
    std::u16string line = JoinWindowsCommandLine(arguments);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!output.empty()) {
        out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                          CREATE_ALWAYS, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Handles
    // are inherited only when there is an output file to pass on.
    if (CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                       out != INVALID_HANDLE_VALUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &info)) {
        CloseHandle(info.hThread);
        handle_ = reinterpret_cast<std::uintptr_t>(info.hProcess);
        pid_ = info.dwProcessId;
    }
    // The child holds its own inherited handle to the file, so this one is not needed whether or
    // not the start succeeded.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

ChildProcess::~ChildProcess() {
    if (!handle_) return;
    if (Wait(std::chrono::milliseconds(0)) < 0) Kill();
    // TerminateProcess only requests the end and returns, so the process is waited for before its
    // handle is closed.
    Wait(std::chrono::seconds(10));
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void ChildProcess::Kill() {
    if (handle_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 9);
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (!handle_) return code_;
    HANDLE process = reinterpret_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code_ = static_cast<int>(code);
}

#else

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& output)
    : pid_(static_cast<uint32_t>(
          Spawn(argv, -1, output.empty() ? std::string("/dev/null") : output.string()))) {}

ChildProcess::~ChildProcess() {
    if (pid_ == 0 || code_ >= 0) return;
    // The child first gets three seconds to end on SIGTERM, then SIGKILL; the last Wait reaps it
    // so that no zombie stays.
    Signal(SIGTERM);
    if (Wait(std::chrono::seconds(3)) >= 0) return;
    Kill();
    Wait(std::chrono::seconds(10));
}

void ChildProcess::Kill() {
    Signal(SIGKILL);
}

void ChildProcess::Signal(int signal) {
    // Once the child is reaped the system may give its id to another process, which a late signal
    // would hit.
    if (pid_ != 0 && code_ < 0) kill(static_cast<pid_t>(pid_), signal);
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ == 0 || code_ >= 0) return code_;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // The look comes before the deadline check, so a limit of 0 still looks once. A child
        // ended by SIGKILL gives 128 + 9 = 137.
        if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_))
            return code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#endif

}  // namespace quarvel::testing
