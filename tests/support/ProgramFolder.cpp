#include "support/ProgramFolder.h"

#include <cstdlib>

#include "output/Paths.h"
#include "support/TorrentMaker.h"
#include "tool/ToolContract.h"

namespace fs = std::filesystem;

namespace quarvel::testing {

namespace {

uint32_t OwnProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<uint32_t>(getpid());
#endif
}

}  // namespace

fs::path RealTool() {
#ifdef _WIN32
    return QUARVEL_WINDOWS_ARIA2C;
#else
    return QUARVEL_ARIA2C;
#endif
}

void PrepareToolHome(const fs::path& dir) {
    fs::create_directories(dir / "home" / ".aria2");
    const std::string config =
        "enable-dht=false\nenable-dht6=false\nbt-enable-lpd=false\nenable-peer-exchange=false\n"
        "summary-interval=0\nseed-time=0\n";
    // The program's runs read the program's own configuration only; the tool run by a test
    // itself reads the user's.
    WriteFile(dir / fs::path(kToolConfigName), config);
    WriteFile(dir / "home" / ".aria2" / "aria2.conf", config);
#ifdef _WIN32
    SetEnvironmentVariableW(L"HOME", (dir / "home").wstring().c_str());
#else
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
#endif
}

namespace {

// Removes a test's folder whatever the length of the paths in it: on Windows only the "\\?\"
// form reaches paths past 259 units. False when something of it stays.
bool RemoveFolder(const fs::path& folder) {
    std::error_code failed;
#ifdef _WIN32
    fs::remove_all(fs::path(L"\\\\?\\" + fs::absolute(folder).wstring()), failed);
#else
    fs::remove_all(folder, failed);
#endif
    return !fs::exists(folder);
}

}  // namespace

ProgramFolder::ProgramFolder() {
    static int serial = 0;
    // A folder of this name left by an earlier process of the same number is removed, or, where
    // that cannot be, passed over.
    do {
        dir = fs::temp_directory_path() /
              fs::u8path("quarvel-test-" + std::to_string(OwnProcessId()) + "-" +
                         std::to_string(++serial) + " é");
    } while (!RemoveFolder(dir));
    fs::create_directories(dir);
    PrepareToolHome(dir);
}

ProgramFolder::~ProgramFolder() {
    RemoveFolder(dir);
}

std::u16string ProgramFolder::Delimited() const {
    return dir.u16string() + kPathDelimiter;
}

fs::path ProgramFolder::ToolFile() const {
    return dir / fs::path(kToolFileName);
}

void ProgramFolder::PutTool(const fs::path& program) const {
#ifdef _WIN32
    fs::copy_file(program, ToolFile(), fs::copy_options::overwrite_existing);
#else
    fs::create_symlink(program, ToolFile());
#endif
}

fs::path ProgramFolder::Write(const std::string& name, const std::string& content) const {
    fs::path file = dir / fs::u8path(name);
    WriteFile(file, content);
    return file;
}

}  // namespace quarvel::testing
