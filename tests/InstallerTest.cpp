// The Windows installer, run as an administrator deploying it runs it: silently, in a Wine prefix
// of its own (scripts/test-windows makes a fresh one). The arguments are the installer and an
// older version's installer of the same program.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/TestText.h"
#include "support/TorrentMaker.h"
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

fs::path g_setup;
fs::path g_olderSetup;

const wchar_t* const kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarvel";
const wchar_t* const kProgId = L"Quarvel.Torrent";

// The keys the program owns whole; none may be left after uninstalling.
const wchar_t* const kOwnKeys[] = {
    kUninstallKey,
    L"Software\\Classes\\Quarvel.Torrent",
    L"Software\\Classes\\Quarvel.Magnet",
    L"Software\\Classes\\Applications\\quarvel.exe",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\quarvel.exe",
    L"Software\\Quarvel",
};

fs::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &path);
    fs::path result = path ? path : L"";
    CoTaskMemFree(path);
    return result;
}

fs::path InstallFolder() { return KnownFolder(FOLDERID_LocalAppData) / "Programs" / "Quarvel"; }
fs::path Shortcut() { return KnownFolder(FOLDERID_Programs) / "Quarvel.lnk"; }

bool KeyExists(const wchar_t* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool ValueExists(const wchar_t* key, const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// A text value under HKEY_CURRENT_USER (nullptr names a key's default value).
std::optional<std::wstring> TextValue(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

DWORD Run(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return GetLastError() | 0x80000000u;
    CloseHandle(process.hThread);
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return code;
}

void Install(const fs::path& setup) { ASSERT_EQ(Run(setup.wstring(), L"/S"), 0u); }

// The uninstaller copies itself away and returns at once: done when it has removed itself and,
// its last step, its entry in the list of programs.
void Uninstall() {
    const fs::path uninstaller = InstallFolder() / "uninstall.exe";
    ASSERT_TRUE(fs::exists(uninstaller));
    ASSERT_EQ(Run(uninstaller.wstring(), L"/S"), 0u);
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(uninstaller) && !KeyExists(kUninstallKey); },
                        60s));
}

TEST(Installer, InstallsForTheUserUpgradesOpensTorrentsAndUninstallsCleanly) {
    Install(g_olderSetup);
    ASSERT_EQ(TextValue(kUninstallKey, L"DisplayVersion"), L"0.0.1");
    // A newer version over the older one replaces the files and keeps the association.
    Install(g_setup);
    const fs::path folder = InstallFolder();
    for (const char* name :
         {"quarvel.exe", "aria2c.exe", "LICENSE.txt", "aria2-LICENSE.txt", "README.txt"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_NE(testing::ReadFile(folder / "README.txt").find("quarvel.exe"), std::string::npos)
        << "the older version's read-me was not replaced";
    EXPECT_TRUE(fs::is_regular_file(Shortcut()));

    // The list of installed programs.
    const std::wstring exe = (folder / "quarvel.exe").wstring();
    EXPECT_EQ(TextValue(kUninstallKey, L"DisplayName"), L"Quarvel");
    EXPECT_EQ(TextValue(kUninstallKey, L"DisplayVersion"), std::wstring(L"" QUARVEL_VERSION));
    EXPECT_EQ(TextValue(kUninstallKey, L"Publisher"), L"The Quarvel developers");
    EXPECT_EQ(TextValue(kUninstallKey, L"URLInfoAbout"), std::wstring(L"" QUARVEL_HOMEPAGE));
    EXPECT_EQ(TextValue(kUninstallKey, L"DisplayIcon"), exe + L",0");
    EXPECT_EQ(TextValue(kUninstallKey, L"UninstallString"),
              L"\"" + (folder / "uninstall.exe").wstring() + L"\"");
    DWORD size = 0, bytes = sizeof size;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD,
                           nullptr, &size, &bytes),
              ERROR_SUCCESS);
    EXPECT_GT(size, 1000u);  // kilobytes: the program and its tool

    // The association: the class, offered for .torrent, the handler as none was set.
    EXPECT_EQ(TextValue(L"Software\\Classes\\Quarvel.Torrent\\shell\\open\\command", nullptr),
              L"\"" + exe + L"\" \"%1\"");
    EXPECT_EQ(TextValue(L"Software\\Classes\\Quarvel.Torrent\\DefaultIcon", nullptr),
              L"\"" + exe + L"\",0");
    EXPECT_TRUE(ValueExists(L"Software\\Classes\\.torrent\\OpenWithProgids", kProgId));
    EXPECT_EQ(TextValue(L"Software\\Classes\\.torrent", nullptr), kProgId);
    EXPECT_TRUE(ValueExists(L"Software\\Classes\\Applications\\quarvel.exe\\SupportedTypes",
                            L".torrent"));
    EXPECT_EQ(TextValue(L"Software\\Quarvel\\Capabilities\\FileAssociations", L".torrent"),
              kProgId);
    EXPECT_EQ(TextValue(L"Software\\RegisteredApplications", L"Quarvel"),
              L"Software\\Quarvel\\Capabilities");
    // Magnet links: the class offered in Default Apps, and the protocol, as none had it.
    EXPECT_EQ(TextValue(L"Software\\Quarvel\\Capabilities\\URLAssociations", L"magnet"),
              L"Quarvel.Magnet");
    EXPECT_EQ(TextValue(L"Software\\Classes\\Quarvel.Magnet\\shell\\open\\command", nullptr),
              L"\"" + exe + L"\" \"%1\"");
    EXPECT_EQ(TextValue(L"Software\\Classes\\magnet\\shell\\open\\command", nullptr),
              L"\"" + exe + L"\" \"%1\"");
    EXPECT_TRUE(ValueExists(L"Software\\Classes\\magnet", L"URL Protocol"));

    // A torrent opened by the shell starts the installed program with it.
    // A folder of the test's, with the tool's configuration (HOME) that keeps it to the test's
    // own files, which the program the shell starts inherits.
    testing::ProgramFolder home;
    testing::TorrentLayout layout;
    layout.name = "Geöffnet.bin";
    layout.singleFile = true;
    layout.files = {{layout.name, testing::RandomBytes(300 * 1024, 5)}};
    const fs::path torrent = home.Write("Geöffnet über die Shell.torrent", testing::MakeTorrent(layout));
    // Windows merges the user's classes into HKEY_CLASSES_ROOT, which the shell reads; Wine
    // does not (its bug 14771), so the test gives the machine's classes a copy of the two keys
    // the installer wrote, and the shell's own lookup does the rest.
    for (const wchar_t* key : {L"Software\\Classes\\.torrent", L"Software\\Classes\\Quarvel.Torrent"}) {
        HKEY machine = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &machine, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCopyTreeW(HKEY_CURRENT_USER, key, machine), ERROR_SUCCESS);
        RegCloseKey(machine);
    }
    SHELLEXECUTEINFOW open{};
    open.cbSize = sizeof open;
    open.fMask = SEE_MASK_NOCLOSEPROCESS;
    open.lpVerb = L"open";
    const std::wstring torrentPath = torrent.wstring();
    open.lpFile = torrentPath.c_str();
    open.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&open));
    ASSERT_NE(open.hProcess, nullptr);
    wchar_t image[MAX_PATH * 2] = {};
    DWORD imageSize = MAX_PATH * 2;
    ASSERT_TRUE(QueryFullProcessImageNameW(open.hProcess, 0, image, &imageSize));
    EXPECT_TRUE(fs::equivalent(fs::path(image), folder / "quarvel.exe")) << testing::U8(
        reinterpret_cast<const char16_t*>(image));
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (window = MainWindowOf(GetProcessId(open.hProcess))) != nullptr; }, 30s))
        << "process " << GetProcessId(open.hProcess) << "; windows:" << testing::VisibleWindows();
    EXPECT_TRUE(WaitFor([&] { return ChildWithText(window, U(layout.name)) != nullptr; }, 30s))
        << "the details of the opened torrent are not shown";
    EXPECT_NE(ChildWithText(window, torrent.u16string() + u".download\\"), nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(open.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(open.hProcess);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.torrent");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Quarvel.Torrent");

    // A magnet link opened by the shell (as a browser hands one over) starts the installed
    // program fetching it. The tool's configuration keeps it off the DHT: no peer, no traffic.
    {
        HKEY machine = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\magnet", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &machine, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCopyTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\magnet", machine),
                  ERROR_SUCCESS);
        RegCloseKey(machine);
    }
    const std::wstring link =
        L"magnet:?xt=urn:btih:" + std::wstring(40, L'e') + L"&dn=%C3%9Cber%20die%20Shell";
    SHELLEXECUTEINFOW openLink{};
    openLink.cbSize = sizeof openLink;
    openLink.fMask = SEE_MASK_NOCLOSEPROCESS;
    openLink.lpVerb = L"open";
    openLink.lpFile = link.c_str();
    openLink.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&openLink));
    ASSERT_NE(openLink.hProcess, nullptr);
    imageSize = MAX_PATH * 2;
    ASSERT_TRUE(QueryFullProcessImageNameW(openLink.hProcess, 0, image, &imageSize));
    EXPECT_TRUE(fs::equivalent(fs::path(image), folder / "quarvel.exe"));
    window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (window = MainWindowOf(GetProcessId(openLink.hProcess))) != nullptr; }, 30s));
    EXPECT_TRUE(WaitFor(
        [&] { return testing::Text(window) == u"Fetching metadata · Über die Shell — Quarvel"; },
        30s))
        << testing::U8(testing::Text(window));
    EXPECT_NE(ChildWithText(window, reinterpret_cast<const char16_t*>(link.c_str())), nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(openLink.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(openLink.hProcess);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\magnet");

    // What a user saved in the program's folder is not the program's: it stays. The tool's DHT
    // state, which the program keeps there, is the program's and goes.
    testing::WriteFile(folder / "mine.txt", "kept");
    testing::WriteFile(folder / "dht.dat", "nodes");
    testing::WriteFile(folder / "dht6.dat", "nodes");
    Uninstall();
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"mine.txt"});
    fs::remove_all(folder);
    EXPECT_FALSE(fs::exists(Shortcut()));
    for (const wchar_t* key : kOwnKeys) EXPECT_FALSE(KeyExists(key)) << testing::U8(
        reinterpret_cast<const char16_t*>(key));
    EXPECT_FALSE(KeyExists(L"Software\\Classes\\.torrent"));
    EXPECT_FALSE(KeyExists(L"Software\\Classes\\magnet"));
    EXPECT_FALSE(ValueExists(L"Software\\RegisteredApplications", L"Quarvel"));
}

TEST(Installer, LeavesAHandlerTheUserHasAlone) {
    const wchar_t* torrentKey = L"Software\\Classes\\.torrent";
    const wchar_t* linkCommand = L"Software\\Classes\\magnet\\shell\\open\\command";
    const wchar_t other[] = L"\"C:\\Other\\other.exe\" \"%1\"";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, torrentKey, nullptr, REG_SZ, L"Other.Torrent",
                              sizeof L"Other.Torrent"),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, linkCommand, nullptr, REG_SZ, other, sizeof other),
              ERROR_SUCCESS);
    Install(g_setup);
    EXPECT_EQ(TextValue(torrentKey, nullptr), L"Other.Torrent");
    EXPECT_TRUE(ValueExists(L"Software\\Classes\\.torrent\\OpenWithProgids", kProgId));
    EXPECT_EQ(TextValue(linkCommand, nullptr), other);
    // Offered, not taken: Default Apps can give the links to it.
    EXPECT_EQ(TextValue(L"Software\\Quarvel\\Capabilities\\URLAssociations", L"magnet"),
              L"Quarvel.Magnet");
    Uninstall();
    EXPECT_EQ(TextValue(torrentKey, nullptr), L"Other.Torrent");
    EXPECT_FALSE(ValueExists(L"Software\\Classes\\.torrent\\OpenWithProgids", kProgId));
    EXPECT_EQ(TextValue(linkCommand, nullptr), other);
    RegDeleteTreeW(HKEY_CURRENT_USER, torrentKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\magnet");
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 3) {
        std::fprintf(stderr, "usage: quarvel_installer_tests SETUP OLDER-SETUP\n");
        return 2;
    }
    quarvel::g_setup = args[count - 2];
    quarvel::g_olderSetup = args[count - 1];
    LocalFree(args);
    return RUN_ALL_TESTS();
}
