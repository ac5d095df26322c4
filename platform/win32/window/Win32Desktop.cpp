#include "platform/win32/window/Win32Desktop.h"

#include "platform/win32/window/Win32FormView.h"

#include <commdlg.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace quarvel {

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr wchar_t kTimerClass[] = L"QuarvelTimers";

const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string U16(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

bool IsFolder(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path: up to its last delimiter.
std::u16string ParentOf(const std::u16string& path) {
    std::size_t cut = path.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return {};
    return path.substr(0, cut);
}

int CALLBACK FolderDialogEvent(HWND dialog, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED && start)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

}  // namespace

Win32Desktop::Win32Desktop() {
    // The folder dialog's new style (with its button for a new folder) needs OLE on this thread.
    OleInitialize(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TimerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTimerClass;
    RegisterClassExW(&wc);  // fails harmlessly for a second desktop
    timers_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    SetWindowLongPtrW(timers_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Desktop::~Win32Desktop() {
    DestroyWindow(timers_);
    OleUninitialize();
}

LRESULT CALLBACK Win32Desktop::TimerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Desktop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_TIMER || !self) return DefWindowProcW(window, message, wParam, lParam);
    if (wParam == kPollTimer) {
        if (auto tick = self->onTick_) tick();  // a copy: the tick may turn the timer off
        return 0;
    }
    KillTimer(window, wParam);
    auto it = self->posted_.find(wParam);
    if (it == self->posted_.end()) return 0;
    std::function<void()> function = std::move(it->second);
    self->posted_.erase(it);
    function();
    return 0;
}

void Win32Desktop::ShowMessage(MessageIcon icon, const std::u16string& text) {
    MessageBoxW(window_, W(text), L"Quarvel",
                MB_OK | (icon == MessageIcon::Error     ? MB_ICONERROR
                         : icon == MessageIcon::Warning ? MB_ICONWARNING
                                                        : MB_ICONINFORMATION));
}

std::u16string Win32Desktop::StartFolder(const std::u16string& folder) {
    std::u16string path = folder;
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    // A folder that is not there yet (a proposed output folder): its nearest existing parent.
    while (!path.empty() && !IsFolder(path)) path = ParentOf(path);
    return path;
}

std::optional<std::u16string> Win32Desktop::ChooseFile(const FileDialog& dialog) {
    // "description|pattern|..." becomes the NUL-separated list the dialog reads.
    std::u16string filter = dialog.filter;
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    filter.append(2, u'\0');
    std::vector<wchar_t> file(32768, L'\0');
    // In the folder of the torrent last chosen in this window.
    std::u16string start = dialog.fileName.empty() ? u"" : StartFolder(ParentOf(dialog.fileName));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = W(filter);
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = start.empty() ? nullptr : W(start);
    ofn.lpstrDefExt = dialog.defaultExt.empty() ? nullptr : W(dialog.defaultExt);
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&ofn)) return std::nullopt;
    return U16(file.data());
}

std::optional<std::u16string> Win32Desktop::ChooseFolder(const std::u16string& prompt,
                                                         const std::u16string& startFolder) {
    std::u16string start = StartFolder(startFolder);
    BROWSEINFOW info{};
    info.hwndOwner = window_;
    info.lpszTitle = W(prompt);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // with "Make New Folder"
    info.lpfn = FolderDialogEvent;
    info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(W(start));
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    std::vector<wchar_t> path(32768, L'\0');
    bool ok = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()),
                                    GPFIDL_DEFAULT);
    CoTaskMemFree(chosen);
    if (!ok || path[0] == L'\0') return std::nullopt;
    return U16(path.data());
}

namespace {

bool IsEditableEdit(HWND control) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    return lstrcmpiW(name, L"Edit") == 0 &&
           (GetWindowLongW(control, GWL_STYLE) & ES_READONLY) == 0;
}

}  // namespace

void Win32Desktop::Dispatch(MSG& msg) {
    // Ctrl+V in the window: an editable field pastes as it always does; anywhere else the
    // window takes the clipboard's text (a magnet link).
    if (msg.message == WM_KEYDOWN && msg.wParam == 'V' && (GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetKeyState(VK_MENU) & 0x8000) && window_ && IsWindow(window_) &&
        (msg.hwnd == window_ || IsChild(window_, msg.hwnd)) && !IsEditableEdit(msg.hwnd)) {
        SendMessageW(window_, Win32FormView::kPasteMessage, 0, 0);
        return;
    }
    if (window_ && IsWindow(window_) && IsDialogMessageW(window_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Win32Desktop::ServeWatches() {
    std::vector<int> ready;
    for (const auto& [handle, callback] : watches_) {
        if (WaitForSingleObject(LongToHandle(handle), 0) == WAIT_OBJECT_0) ready.push_back(handle);
    }
    for (int handle : ready) {
        auto it = watches_.find(handle);  // a callback before may have removed it
        if (it == watches_.end()) continue;
        auto callback = it->second;
        callback();
    }
}

bool Win32Desktop::Turn(DWORD timeoutMs) {
    std::vector<HANDLE> handles;
    for (const auto& watch : watches_) {
        if (handles.size() == MAXIMUM_WAIT_OBJECTS - 1) break;
        handles.push_back(LongToHandle(watch.first));
    }
    DWORD r = MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(),
                                          timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r < WAIT_OBJECT_0 + handles.size()) ServeWatches();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit_ = true;
            quitCode_ = static_cast<int>(msg.wParam);
            return false;
        }
        Dispatch(msg);
    }
    return true;
}

void Win32Desktop::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Left for the loop that runs the program.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        Dispatch(msg);
    }
    ServeWatches();
}

int Win32Desktop::Run() {
    while (!quit_ && Turn(INFINITE)) {
    }
    return quitCode_;
}

bool Win32Desktop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!Turn(static_cast<DWORD>(std::min<long long>(left.count(), 20)))) return done();
    }
    return true;
}

void Win32Desktop::OpenUrl(const std::u16string& url) {
    ShellExecuteW(window_, L"open", W(url), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32Desktop::SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) {
    onTick_ = std::move(onTick);
    if (enabled) {
        ::SetTimer(timers_, kPollTimer, static_cast<UINT>(intervalMs), nullptr);
    } else {
        KillTimer(timers_, kPollTimer);
    }
}

void Win32Desktop::Watch(int handle, std::function<void()> onReady) {
    watches_[handle] = std::move(onReady);
}

void Win32Desktop::Unwatch(int handle) {
    watches_.erase(handle);
}

void Win32Desktop::Post(int delayMs, std::function<void()> function) {
    UINT_PTR id = nextPostId_++;
    posted_[id] = std::move(function);
    ::SetTimer(timers_, id, static_cast<UINT>(std::max(delayMs, 0)), nullptr);
}

}  // namespace quarvel
