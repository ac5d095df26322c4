/*
 * Looks up windows and processes through system enumerations, passing the result object to each
 * callback as an LPARAM. Text asks a window for its content by message, and ChildWithText and
 * VisibleWindows build on it. LiveChildProcesses instead walks a process snapshot and compares
 * creation times.
 */
#include "support/WinWindows.h"

#include <tlhelp32.h>

#include "support/TestText.h"

namespace quarvel::testing {

std::u16string Text(HWND handle) {
    wchar_t buffer[1024] = {};
    DWORD_PTR ignored = 0;
    // A hung window cannot block the test for good: the call gives up after at most 5 seconds, and
    // the zeroed buffer then yields an empty string. Longer texts are cut to 1023 characters plus
    // the terminator.
    SendMessageTimeoutW(handle, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

HWND MainWindowOf(DWORD processId) {
    struct Search {
        DWORD id;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->id && std::wstring(name) == L"QuarvelWindow" &&
                IsWindowVisible(window)) {
                s->found = window;
                // FALSE ends the enumeration, so the first match is the one returned.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND window) {
    std::vector<HWND> children;
    // This enumeration also descends into children of children, so the list holds the controls
    // nested at any depth.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

std::string VisibleWindows() {
    std::string all;
    EnumWindows(
        [](HWND window, LPARAM data) {
            if (!IsWindowVisible(window)) return TRUE;
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            *reinterpret_cast<std::string*>(data) +=
                "\n" + std::to_string(owner) + " " +
                U8(reinterpret_cast<const char16_t*>(name)) + " \"" + U8(Text(window)) + "\"";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The text must match exactly; of several matches the first enumerated is returned, and null if
// there is none.
HWND ChildWithText(HWND window, const std::u16string& text) {
    for (HWND child : Children(window)) {
        if (Text(child) == text) return child;
    }
    return nullptr;
}

namespace {

uint64_t CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // Joins the two halves into one count of 100-nanosecond units, so that times compare as plain
    // numbers.
    return uint64_t{created.dwHighDateTime} << 32 | created.dwLowDateTime;
}

}  // namespace

std::vector<DWORD> LiveChildProcesses(DWORD parent) {
    std::vector<DWORD> children;
    // Stays 0 if the parent cannot be opened; the age test below then lets through every live
    // process with that parent id.
    uint64_t parentStart = 0;
    if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent)) {
        parentStart = CreationTime(p);
        CloseHandle(p);
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        // SYNCHRONIZE is needed for the wait, the query right for the creation time.
        HANDLE child =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!child) continue;
        // An ended process leaves nothing behind once its handles are closed; count live ones.
        if (WaitForSingleObject(child, 0) == WAIT_TIMEOUT && CreationTime(child) >= parentStart)
            children.push_back(entry.th32ProcessID);
        CloseHandle(child);
    }
    CloseHandle(snapshot);
    return children;
}

}  // namespace quarvel::testing
