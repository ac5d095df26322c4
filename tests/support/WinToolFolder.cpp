#include "support/WinToolFolder.h"

#include <windows.h>

#include "support/TorrentMaker.h"

namespace quarvel::testing {

namespace fs = std::filesystem;

WinToolFolder::WinToolFolder(const fs::path& tool) {
    static int serial = 0;
    dir = fs::temp_directory_path() / fs::u8path("quarvel-win-" +
                                                 std::to_string(GetCurrentProcessId()) + "-" +
                                                 std::to_string(++serial) + " é");
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(tool, dir / "aria2c.exe");
    // The real tool reads its configuration from HOME: no DHT or local peer discovery, so a test
    // talks to nothing but what it started, and a finished download ends its run.
    fs::create_directories(dir / "home" / ".aria2");
    testing::WriteFile(dir / "home" / ".aria2" / "aria2.conf",
              "enable-dht=false\nenable-dht6=false\nbt-enable-lpd=false\n"
              "enable-peer-exchange=false\nsummary-interval=0\nseed-time=0\n");
    SetEnvironmentVariableW(L"HOME", (dir / "home").wstring().c_str());
}

WinToolFolder::~WinToolFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

fs::path WinToolFolder::Write(const std::string& name, const std::string& content) const {
    fs::path file = dir / fs::u8path(name);
    testing::WriteFile(file, content);
    return file;
}

}  // namespace quarvel::testing
