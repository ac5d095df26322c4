// What only the Windows system layer does, for real under Windows or Wine: the overlapped pipe
// that is read as it fills, UTF-8 from the tool, handles given back, and a tool that runs alone
// (no console host). The downloads, failures and magnet links are the shared suites'.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "port/Process.h"
#include "support/FormFixture.h"
#include "support/TestText.h"
#include "support/WinWindows.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::U;

using testing::FormFixture;

DWORD HandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

TEST(Win32Pipe, TheToolNeverWaitsOnAFullPipeBetweenTicks) {
    FormFixture f;
    f.UseFakeTool();
    f.desktop.automaticTicks = false;
    // Far more than the pipe holds: the tool can only finish if its output is taken as it comes.
    const std::size_t size = 12u << 20;
    f.Browse(f.Script("big.torrent", "bytes " + std::to_string(size) + "\n"));
    ProcessHandle tool = f.form->Job.ToolProcess;
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            uint32_t code = 0;
            return f.system.ExitCode(tool, code) && code != kStillActive;
        },
        30s));
    f.desktop.automaticTicks = true;
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(f.form->Job.ListedLength, size);
    EXPECT_EQ(f.form->Job.ToolExitCode, 0u);
}

TEST(Win32Pipe, TextIsUtf8AndACharacterSplitBetweenReadsArrivesWhole) {
    FormFixture f;
    f.UseFakeTool();
    f.Browse(f.Script("utf8.torrent",
                      "trickle Name: Fotos \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x89\n"));
    ASSERT_TRUE(f.RunToEnd());
    // Each character whole, and nothing more: a split one is neither lost nor doubled.
    EXPECT_EQ(f.form->Job.ListedLength, U("Name: Fotos été € \xF0\x9F\x8E\x89\n").size());
    EXPECT_EQ(f.form->Edit1.text, U("Fotos été € \xF0\x9F\x8E\x89"));
}

TEST(Win32Process, ExitCodesAndManyRunsLeakNoHandle) {
    FormFixture f;
    f.UseFakeTool();
    fs::path failing = f.Script("failing.torrent", "exit 3\n");
    f.Browse(failing);
    ASSERT_TRUE(f.RunToEnd());
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(f.desktop.messages[0].text, u"Cannot open file \"failing.torrent\".");
    const DWORD handles = HandleCount();
    for (int i = 0; i < 20; ++i) {
        f.Browse(failing);
        ASSERT_TRUE(f.RunToEnd());
    }
    f.form->Job.ReleaseRun();
    EXPECT_LE(HandleCount(), handles);
}

TEST(Win32Process, AToolThatRunsOnIsEndedWithTheRun) {
    FormFixture f;
    f.UseFakeTool();
    f.Browse(f.Script("wait.torrent", "sleep 600000\n"));
    ProcessHandle tool = f.form->Job.ToolProcess;
    DWORD id = f.system.ProcessId(tool);
    ASSERT_NE(id, 0u);
    f.desktop.RunFor(300ms);
    EXPECT_TRUE(f.form->Timer.enabled);
    // The tool alone: no console is made for it, whose host process could outlive it.
    EXPECT_EQ(testing::LiveChildProcesses(), std::vector<DWORD>{id});
    f.form->FormDestroy();  // the window closes: the tool goes with it
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

// A download paused while what its tool is told is made aside never starts its tool; the
// stand-in made for that tool is not handed to the next one, which does not watch it and would
// then go on until it is killed after the grace time.
TEST(Win32Process, AToolStartedAfterADownloadPausedBeforeItsStartStopsWhenAsked) {
    FormFixture f;
    f.UseFakeTool();
    TOpenForm& w = *f.form;
    w.Job.TorrentPath = f.Script("job.torrent", "sleep 600000\n").u16string();
    w.Model.SetText(w.FolderEdit, (f.dir / "out").u16string());
    w.DownloadButtonClick();
    w.DownloadButtonClick();  // Pause, before the loop has turned
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(w.Job.ToolProcess, 0u);

    f.Browse(f.Script("list.torrent", "sleep 600000\n"));
    const ProcessHandle tool = w.Job.ToolProcess;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, f.system.ProcessId(tool));
    ASSERT_NE(process, nullptr);
    f.system.RequestStop(tool);
    EXPECT_EQ(WaitForSingleObject(process, kStopGraceMs / 2), WAIT_OBJECT_0);
    CloseHandle(process);
}

// A folder has one spelling whatever names it: its short name, another case, "..", a trailing
// delimiter; what does not exist yet keeps the name it was given.
TEST(Win32Paths, AFolderHasOneSpelling) {
    FormFixture f;
    const fs::path folder = f.dir / "A folder with a long name";
    fs::create_directories(folder / "inner");
    const std::u16string canonical = f.system.CanonicalPath(folder.u16string());
    EXPECT_EQ(f.system.CanonicalPath((folder / "inner" / "..").u16string()), canonical);
    EXPECT_EQ(f.system.CanonicalPath(folder.u16string() + u"\\"), canonical);
    std::u16string upper = folder.u16string();
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    EXPECT_EQ(f.system.CanonicalPath(upper), canonical);
    EXPECT_EQ(f.system.CanonicalPath((folder / "not yet" / "there").u16string()),
              canonical + u"\\not yet\\there");

    wchar_t shortName[MAX_PATH];
    const DWORD n = GetShortPathNameW(folder.wstring().c_str(), shortName, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || folder.wstring() == shortName)
        GTEST_SKIP() << "this volume gives the folder no short name";
    EXPECT_EQ(f.system.CanonicalPath(std::u16string(shortName, shortName + n)), canonical)
        << testing::U8(std::u16string(shortName, shortName + n));
}

// The manifest a program carries, as Windows reads it; empty without one.
std::string ManifestOf(const fs::path& program) {
    HMODULE module = LoadLibraryExW(program.wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return {};
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, found))
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// Paths over 259 characters are used only where Windows enables them, and then both the
// program and its tool must be marked aware of them, or Windows cuts them off at 259.
TEST(Win32Paths, LongPathsWhereWindowsEnablesThem) {
    for (const fs::path& program : {fs::path(QUARVEL_WINDOWS_ARIA2C), fs::path(QUARVEL_PROGRAM)}) {
        const std::string manifest = ManifestOf(program);
        EXPECT_NE(manifest.find("<longPathAware"), std::string::npos) << program;
        EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << program;
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << program;
    }

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", 0,
                        nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "the machine's registry cannot be written here to enable long paths";
    DWORD before = 0, size = sizeof before;
    const bool had = RegQueryValueExW(key, L"LongPathsEnabled", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
    auto set = [&](DWORD value) {
        RegSetValueExW(key, L"LongPathsEnabled", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                       sizeof value);
    };
    FormFixture f;
    set(0);
    EXPECT_EQ(f.system.LongestPath(), 259u);
    set(1);
    EXPECT_EQ(f.system.LongestPath(), 32759u);
    if (had)
        set(before);
    else
        RegDeleteValueW(key, L"LongPathsEnabled");
    RegCloseKey(key);
}

}  // namespace
}  // namespace quarvel
