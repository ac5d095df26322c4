#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "port/Desktop.h"

namespace quarvel {

// The desktop through Win32: message boxes and the shell's dialogs owned by the window, the
// message loop (with dialog-style keyboard navigation for the window), the poll timer and posted
// calls as window timers, and watched handles waited on beside the messages.
class Win32Desktop : public Desktop {
  public:
    Win32Desktop();
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    // The window that owns the dialogs and whose controls Tab, Enter and Space move through.
    void SetWindow(HWND window) { window_ = window; }
    HWND Window() const { return window_; }

    void ShowMessage(MessageIcon icon, const std::u16string& text) override;
    std::optional<std::u16string> ChooseFile(const FileDialog& dialog) override;
    std::optional<std::u16string> ChooseFolder(const std::u16string& prompt,
                                               const std::u16string& startFolder) override;
    void ProcessMessages() override;
    void OpenUrl(const std::u16string& url) override;
    void SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) override;
    void Watch(int handle, std::function<void()> onReady) override;
    void Unwatch(int handle) override;
    void Post(int delayMs, std::function<void()> function) override;

    // Runs the message loop until WM_QUIT; returns its exit code.
    int Run();
    // Runs the message loop until done() holds or the time is up; says whether done() held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Where a dialog given this folder starts: the folder, or its nearest existing parent;
    // empty when there is none.
    static std::u16string StartFolder(const std::u16string& folder);

  private:
    // Waits up to timeoutMs for a message or a watched handle, then handles what came.
    // False once WM_QUIT has been taken (its code in quitCode_).
    bool Turn(DWORD timeoutMs);
    void Dispatch(MSG& msg);
    void ServeWatches();
    static LRESULT CALLBACK TimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND timers_ = nullptr;  // a message-only window that receives the timers
    std::function<void()> onTick_;
    std::map<UINT_PTR, std::function<void()>> posted_;
    UINT_PTR nextPostId_ = 2;
    std::map<int, std::function<void()>> watches_;
    int quitCode_ = 0;
    bool quit_ = false;
};

}  // namespace quarvel
