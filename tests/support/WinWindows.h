#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

// Reading another process's windows, as a user sees them; and this process's children.
namespace quarvel::testing {

// The live processes a process (this one by default) started. A process whose parent's id is
// the parent's but that is older than the parent was started by an earlier process with that
// id (Wine reuses ids soon, and its desktop process outlives the test that started it).
std::vector<DWORD> LiveChildProcesses(DWORD parent = GetCurrentProcessId());

// A window's or control's text, asked of it directly (GetWindowText does not cross processes).
std::u16string Text(HWND handle);
// The visible main window of the program (class "QuarvelWindow") that a process shows, if any.
HWND MainWindowOf(DWORD processId);
std::vector<HWND> Children(HWND window);
// Every visible top-level window, one per line: process, class and text (for failure messages).
std::string VisibleWindows();
HWND ChildWithText(HWND window, const std::u16string& text);

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(50);
    }
    return true;
}

}  // namespace quarvel::testing
