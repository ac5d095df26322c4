// The unzipped package, run as a user runs it: quarvel.exe from a folder whose path holds spaces
// and non-ASCII letters, with the aria2c.exe beside it, lists a torrent given on its command line
// and downloads it from a web seed on 127.0.0.1 when its Download button is pressed. The folder
// is the first argument.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "support/ChildProcess.h"
#include "support/ProgramFolder.h"
#include "support/WinWindows.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildWithText;
using testing::MainWindowOf;
using testing::Text;
using testing::U;
using testing::WaitFor;

fs::path g_package;

TEST(Package, HoldsTheProgramTheToolTheLicenceAndAReadMe) {
    for (const char* name :
         {"quarvel.exe", "aria2c.exe", "aria2-LICENSE.txt", "LICENSE.txt", "README.txt"})
        EXPECT_TRUE(fs::is_regular_file(g_package / name)) << name;
    std::string licence = testing::ReadFile(g_package / "aria2-LICENSE.txt");
    EXPECT_NE(licence.find("aria2 1.37.0, built from Debian's source package aria2 1.37.0+debian-3"),
              std::string::npos);
    EXPECT_NE(licence.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(licence.find("aria2-1.37.0-source.tar.xz"), std::string::npos);
    EXPECT_NE(testing::ReadFile(g_package / "LICENSE.txt").find("The Quarvel developers"),
              std::string::npos);
    EXPECT_NE(testing::ReadFile(g_package / "README.txt").find("quarvel.exe"), std::string::npos);
}

std::string ProcessList() {
    std::string all;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        all += "\n" + std::to_string(entry.th32ProcessID) + " <- " +
               std::to_string(entry.th32ParentProcessID) + " " +
               testing::U8(reinterpret_cast<const char16_t*>(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return all;
}

// "--version" prints the version to the standard output it was given and opens no window.
TEST(Package, TheProgramTellsItsVersion) {
    testing::ProgramFolder work;
    const fs::path said = work.dir / "version.txt";
    testing::ChildProcess program({testing::Utf8Path(g_package / "quarvel.exe"), "--version"}, said);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0);
    EXPECT_EQ(testing::ReadFile(said), "Quarvel " QUARVEL_VERSION "\n");
}

// Options answer without a window: -h prints the usage; an unknown option is refused with it
// and the exit status 2, instead of a window that cannot open a file named "--bogus".
TEST(Package, OptionsAnswerWithoutAWindow) {
    testing::ProgramFolder work;
    const std::pair<const char*, int> cases[] = {{"-h", 0}, {"--bogus", 2}};
    for (const auto& [option, code] : cases) {
        SCOPED_TRACE(option);
        const fs::path said = work.dir / "said.txt";
        testing::ChildProcess program({testing::Utf8Path(g_package / "quarvel.exe"), option}, said);
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(std::chrono::seconds(20)), code);
        EXPECT_NE(testing::ReadFile(said).find("Usage: quarvel [FILE.torrent | MAGNET-LINK]"),
                  std::string::npos);
    }
}

TEST(Package, ListsAndDownloadsFromItsFolder) {
    // The torrent lives apart from the package; the tool's configuration that keeps it to this
    // machine is the program's own, beside it (it reads no other), and goes again after.
    testing::ProgramFolder work;
    fs::copy_file(work.dir / "aria2.conf", g_package / "aria2.conf",
                  fs::copy_options::overwrite_existing);
    struct Remover {
        fs::path file;
        ~Remover() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } remover{g_package / "aria2.conf"};
    fs::create_directories(work.dir / "source");
    testing::SeedServer server(work.dir / "source");
    const fs::path torrent = work.dir / fs::u8path("paket ü.torrent");
    const testing::TorrentLayout layout = testing::PublishWebSeed(
        server, testing::SingleFileLayout("paket ü.bin", 3 * 1024 * 1024, 9), torrent);

    std::wstring commandLine = L"\"" + (g_package / "quarvel.exe").wstring() + L"\" \"" +
                               torrent.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               work.dir.wstring().c_str(), &startup, &process));
    CloseHandle(process.hThread);
    // Whatever the test finds, the program does not outlive it.
    struct Ender {
        HANDLE process;
        ~Ender() {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
            CloseHandle(process);
        }
    } ender{process.hProcess};

    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = MainWindowOf(process.dwProcessId)) != nullptr; },
                        30s));
    EXPECT_EQ(Text(window), u"Quarvel");
    // The listing by the package's own tool fills the details and proposes the folder.
    const std::u16string folder = torrent.u16string() + u".download\\";
    ASSERT_TRUE(WaitFor([&] { return ChildWithText(window, folder) != nullptr; }, 30s));
    EXPECT_NE(ChildWithText(window, U(layout.name)), nullptr);
    EXPECT_NE(ChildWithText(window, u"3.0MB"), nullptr);

    HWND download = ChildWithText(window, u"Download");
    ASSERT_NE(download, nullptr);
    SendMessageW(download, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return Text(download) == u"Pause"; }, 10s));
    // Done, and the run over (the configuration seeds no longer than that).
    fs::path file = work.dir / fs::u8path("paket ü.torrent.download") / fs::u8path(layout.name);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Text(download) == u"Download" && fs::exists(file) &&
                   !fs::exists(fs::path(file) += ".aria2");
        },
        60s))
        << testing::U8(Text(window)) << " / " << testing::U8(Text(download)) << ProcessList();
    EXPECT_TRUE(testing::ReadFile(file) == layout.files[0].content);

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 2) {
        std::fprintf(stderr, "usage: quarvel_package_tests FOLDER\n");
        return 2;
    }
    wchar_t full[MAX_PATH * 4] = {};
    GetFullPathNameW(args[count - 1], MAX_PATH * 4, full, nullptr);
    quarvel::g_package = full;
    LocalFree(args);
    return RUN_ALL_TESTS();
}
