#include "platform/win32/window/Win32Shell.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

namespace quarvel {

namespace {

class Win32Shell : public ShellSignals {
  public:
    explicit Win32Shell(HWND window) : window_(window) {
        // The taskbar's object needs COM on this thread (already there is fine).
        comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    ~Win32Shell() override {
        if (iconShown_) {
            NOTIFYICONDATAW icon = IconData();
            Shell_NotifyIconW(NIM_DELETE, &icon);
        }
        if (taskbar_) taskbar_->Release();
        if (comStarted_) CoUninitialize();
    }

    void TaskbarButtonCreated() override {
        if (!taskbar_ &&
            FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar_)))) {
            taskbar_ = nullptr;
            return;
        }
        if (FAILED(taskbar_->HrInit())) {
            taskbar_->Release();
            taskbar_ = nullptr;
            return;
        }
        Apply();
    }

    void SetProgress(TaskbarProgress state, int percent) override {
        state_ = state;
        percent_ = std::clamp(percent, 0, 100);
        Apply();
    }

    void Flash() override {
        FLASHWINFO flash{sizeof flash, window_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    }

    void Notify(const std::u16string& text, bool failed) override {
        NOTIFYICONDATAW icon = IconData();
        icon.uFlags |= NIF_INFO;
        icon.dwInfoFlags = failed ? NIIF_ERROR : NIIF_INFO;
        lstrcpynW(icon.szInfoTitle, L"Quarvel", static_cast<int>(std::size(icon.szInfoTitle)));
        lstrcpynW(icon.szInfo, reinterpret_cast<const wchar_t*>(text.c_str()),
                  static_cast<int>(std::size(icon.szInfo)));
        iconShown_ = Shell_NotifyIconW(iconShown_ ? NIM_MODIFY : NIM_ADD, &icon) || iconShown_;
    }

    void ShowInFolder(const std::u16string& path) override {
        const std::wstring wide(path.begin(), path.end());
        if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str())) {
            const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            ILFree(item);
            if (SUCCEEDED(shown)) return;
        }
        // Gone, or no shell to select it: its folder, opened as a folder.
        std::wstring folder = wide.substr(0, wide.find_last_of(L"\\/"));
        ShellExecuteW(window_, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

  private:
    NOTIFYICONDATAW IconData() const {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = window_;
        icon.uID = 1;
        icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        icon.uCallbackMessage = kShellIconMessage;
        icon.hIcon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0));
        if (!icon.hIcon) icon.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICONSM));
        lstrcpynW(icon.szTip, L"Quarvel", static_cast<int>(std::size(icon.szTip)));
        return icon;
    }

    void Apply() {
        if (!taskbar_) return;
        TBPFLAG flag = TBPF_NOPROGRESS;
        switch (state_) {
        case TaskbarProgress::None: flag = TBPF_NOPROGRESS; break;
        case TaskbarProgress::Indeterminate: flag = TBPF_INDETERMINATE; break;
        case TaskbarProgress::Normal: flag = TBPF_NORMAL; break;
        case TaskbarProgress::Paused: flag = TBPF_PAUSED; break;
        case TaskbarProgress::Error: flag = TBPF_ERROR; break;
        }
        taskbar_->SetProgressState(window_, flag);
        if (flag == TBPF_NORMAL || flag == TBPF_PAUSED || flag == TBPF_ERROR)
            taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(percent_), 100);
    }

    HWND window_;
    bool comStarted_ = false;
    ITaskbarList3* taskbar_ = nullptr;
    TaskbarProgress state_ = TaskbarProgress::None;
    int percent_ = 0;
    bool iconShown_ = false;
};

}  // namespace

std::unique_ptr<ShellSignals> MakeWin32Shell(HWND window) {
    return std::make_unique<Win32Shell>(window);
}

}  // namespace quarvel
