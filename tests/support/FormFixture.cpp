#include "support/FormFixture.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// clang-format off: after windows.h
#include <tlhelp32.h>
// clang-format on
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/TestText.h"
#ifdef _WIN32
#include "support/WinWindows.h"
#endif
#include "support/TorrentMaker.h"

#ifndef QUARVEL_FAKE_TOOL
#error "QUARVEL_FAKE_TOOL must name the fake tool program"
#endif

namespace fs = std::filesystem;

namespace quarvel::testing {

FormFixture::FormFixture() : dir(folder.dir) {
    // The system must know the program's folder before FormCreate runs.
    system.folder = folder.Delimited();
    form = std::make_unique<TOpenForm>(desktop, system);
    form->FormCreate();
}

FormFixture::~FormFixture() {
    form->FormDestroy();
    // The window was given references to desktop and system, so it goes here, while both still
    // exist.
    form.reset();
#ifdef _WIN32
    // No tool, and no stand-in of one, is left running after a test.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ChildProcessCount() > 0 && std::chrono::steady_clock::now() < end) Sleep(20);
    EXPECT_EQ(ChildProcessCount(), 0) << "processes left running";
#endif
}

fs::path FakeToolScript(const ProgramFolder& folder, const std::string& name,
                        const std::string& commands) {
    const bool torrent = name.size() > 8 && name.compare(name.size() - 8, 8, ".torrent") == 0;
    if (!torrent) return folder.Write(name, commands);
    return folder.Write(name,
                        "d16:fake-tool-script" + std::to_string(commands.size()) + ":" + commands +
                            "4:infod6:lengthi0e4:name4:fake12:piece lengthi16384e6:pieces0:ee");
}

fs::path FormFixture::Script(const std::string& name, const std::string& commands) {
    return FakeToolScript(folder, name, commands);
}

void FormFixture::UseRealTool() {
    folder.PutTool(RealTool());
}

void FormFixture::UseFakeTool() {
    folder.PutTool(QUARVEL_FAKE_TOOL);
}

void FormFixture::UseToolFile(bool executable) {
    WriteFile(ToolFile(), "not a program\n");
#ifndef _WIN32
    // These permissions replace the file's old ones, so without the flag no execute bit is left.
    fs::permissions(ToolFile(), executable ? fs::perms::owner_all
                                           : fs::perms::owner_read | fs::perms::owner_write);
#else
    (void)executable;
#endif
}

void FormFixture::UseToolDirectory() {
    fs::create_directories(ToolFile());
}

// The answer is queued before the click, because ChooseFile takes it from the queue during the
// click and returns nothing when the queue is empty.
void FormFixture::Browse(const fs::path& file) {
    desktop.fileAnswers.push_back(file.u16string());
    form->FileButtonClick();
}

bool FormFixture::RunToEnd(std::chrono::milliseconds limit) {
    return desktop.RunUntil([this] { return !Running(); }, limit);
}

bool FormFixture::AwaitTool(std::chrono::milliseconds limit) {
    desktop.RunUntil([this] { return form->Job.ToolProcess != 0 || !Running(); }, limit);
    return form->Job.ToolProcess != 0;
}

bool FormFixture::WaitForOutput(std::size_t bytes, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The loop stands still here, so the window's callbacks do not run and the output can pile up
    // in the pipe. The count is compared as signed, so a negative result means not yet.
    while (system.BytesWaiting(form->Job.PipeRead) < static_cast<std::ptrdiff_t>(bytes)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

uint32_t FormFixture::ToolPid() const {
    return static_cast<uint32_t>(system.ProcessId(form->Job.ToolProcess));
}

#ifdef _WIN32

int OpenDescriptorCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

int ZombieChildCount() {
    return 0;
}

int ChildProcessCount() {
    return static_cast<int>(LiveChildProcesses().size());
}

bool ProcessAlive(uint32_t pid) {
    if (pid == 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    // An ended process can still be opened while someone holds a handle to it; only a wait that
    // times out shows that it runs.
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

#else

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') ++count;
        }
        closedir(d);
    }
    return count - 1;  // the listing's own descriptor
}

namespace {

// Calls visit(state) for every process whose parent is this one.
template <typename Visit>
void ForEachChild(Visit&& visit) {
    const pid_t self = getpid();
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            pid_t pid = std::atoi(e->d_name);
            // Entries that are not processes, such as "self", turn into 0 and are skipped.
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string content;
            std::getline(stat, content);
            // The program's name stands in parentheses and may hold spaces or a ")" itself, so the
            // last one counts. In "12 (a b) S 7" it is at 7, the state at 7 + 2 and the parent's
            // id from 7 + 4.
            std::size_t close = content.rfind(')');
            if (close == std::string::npos || close + 4 >= content.size()) continue;
            if (std::atoi(content.c_str() + close + 4) == self) visit(content[close + 2]);
        }
        closedir(d);
    }
}

}  // namespace

int ChildProcessCount() {
    int children = 0;
    // An ended child keeps its entry in /proc until it is reaped, so zombies count here too.
    ForEachChild([&](char) { ++children; });
    return children;
}

int ZombieChildCount() {
    int zombies = 0;
    ForEachChild([&](char state) {
        if (state == 'Z') ++zombies;
    });
    return zombies;
}

bool ProcessAlive(uint32_t pid) {
    if (pid == 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return false;
    std::size_t close = content.rfind(')');
    // A zombie has ended and only waits to be reaped, so it does not count as alive.
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

#endif

}  // namespace quarvel::testing
