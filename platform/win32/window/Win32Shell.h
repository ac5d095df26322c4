#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/JobDisplay.h"

namespace quarvel {

// What the window tells the shell outside itself: the taskbar button's progress, a flash of the
// button, a notification. One seam, so that tests can see the calls (Wine's taskbar draws none).
class ShellSignals {
  public:
    virtual ~ShellSignals() = default;
    // The taskbar button exists (the shell's "TaskbarButtonCreated" message): only now can its
    // progress be set, and again each time the shell makes the button anew.
    virtual void TaskbarButtonCreated() {}
    virtual void SetProgress(TaskbarProgress state, int percent) = 0;
    virtual void Flash() = 0;
    virtual void Notify(const std::u16string& text, bool failed) = 0;
    // Opens the folder that holds path in Explorer with path selected. Never opens path
    // itself: nothing downloaded is run.
    virtual void ShowInFolder(const std::u16string& path) = 0;
};

// What the notification-area icon sends its window (a click on the balloon among them).
inline constexpr UINT kShellIconMessage = WM_APP + 41;

// The real shell: ITaskbarList3, FlashWindowEx, and a notification-area balloon
// (Shell_NotifyIconW with NIF_INFO; Windows 10 and 11 show it as a toast) whose icon goes with
// the object, and SHOpenFolderAndSelectItems.
std::unique_ptr<ShellSignals> MakeWin32Shell(HWND window);

}  // namespace quarvel
