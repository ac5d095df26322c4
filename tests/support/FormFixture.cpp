#include "support/FormFixture.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/TestText.h"
#include "support/TorrentMaker.h"

#ifndef QUARVEL_FAKE_TOOL
#error "QUARVEL_FAKE_TOOL must name the fake tool program"
#endif

namespace fs = std::filesystem;

namespace quarvel::testing {

namespace {

int Counter() {
    static int n = 0;
    return ++n;
}

}  // namespace

void PrepareToolHome(const fs::path& dir) {
    fs::create_directories(dir / "home" / ".aria2");
    // The real tool reads its configuration from HOME: no DHT, no local peer discovery, so a
    // test never talks to anything but what it started itself; and a finished download ends
    // its run instead of seeding on.
    WriteFile(
        dir / "home" / ".aria2" / "aria2.conf",
        "enable-dht=false\nenable-dht6=false\nbt-enable-lpd=false\nenable-peer-exchange=false\n"
        "summary-interval=0\nseed-time=0\n");
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
}

FormFixture::FormFixture() {
    dir = fs::temp_directory_path() /
          ("quarvel-form-" + std::to_string(getpid()) + "-" + std::to_string(Counter()));
    fs::remove_all(dir);
    PrepareToolHome(dir);
    system.folder = Utf8ToUtf16(dir.string() + "/");
    form = std::make_unique<TOpenForm>(desktop, system);
    form->FormCreate();
}

FormFixture::~FormFixture() {
    form->FormDestroy();
    form.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void FormFixture::UseRealTool() {
    fs::create_symlink("/usr/bin/aria2c", dir / "aria2c");
}

void FormFixture::UseFakeTool() {
    fs::create_symlink(QUARVEL_FAKE_TOOL, dir / "aria2c");
}

void FormFixture::UseToolFile(bool executable) {
    WriteFile(dir / "aria2c", "not a program\n");
    fs::permissions(dir / "aria2c", executable ? fs::perms::owner_all
                                               : fs::perms::owner_read | fs::perms::owner_write);
}

void FormFixture::UseToolDirectory() {
    fs::create_directories(dir / "aria2c");
}

fs::path FormFixture::Script(const std::string& name, const std::string& commands) {
    fs::path p = dir / name;
    WriteFile(p, commands);
    return p;
}

void FormFixture::Browse(const fs::path& file) {
    desktop.fileAnswers.push_back(Utf8ToUtf16(file.string()));
    form->FileButtonClick();
}

bool FormFixture::RunToEnd(std::chrono::milliseconds limit) {
    return desktop.RunUntil([this] { return !Running(); }, limit);
}

bool FormFixture::WaitForOutput(std::size_t bytes, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (system.BytesWaiting(form->Job.PipeRead) < static_cast<std::ptrdiff_t>(bytes)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t FormFixture::ToolPid() const {
    return system.ProcessId(form->Job.ToolProcess);
}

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
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string content;
            std::getline(stat, content);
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

bool ProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return false;
    std::size_t close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

}  // namespace quarvel::testing
