// The Windows window for real, under Windows or Wine: made from the form definition, driven by
// its own messages, with the real aria2c.exe behind it. Pictures of it go to the screenshot folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "OpenForms.h"
#include "platform/win32/window/Win32Desktop.h"
#include "platform/win32/window/Win32FormView.h"
#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "support/WinScreenshot.h"
#include "support/ProgramFolder.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::U;

// The real desktop, with the file and folder dialogs answered from a script. Message boxes are
// the real ones; a test may act while one is up.
class ScriptedDesktop : public Win32Desktop {
  public:
    std::deque<std::optional<std::u16string>> fileAnswers;
    int fileRequests = 0;
    std::vector<std::u16string> messages;
    // Runs once the box is up (given the box), before the box is answered with OK.
    std::function<void(HWND box)> whileBoxShown;

    std::optional<std::u16string> ChooseFile(const FileDialog&) override {
        ++fileRequests;
        if (fileAnswers.empty()) return std::nullopt;
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    std::optional<std::u16string> ChooseFolder(const std::u16string&,
                                               const std::u16string&) override {
        return std::nullopt;
    }
    std::vector<std::u16string> openedUrls;
    void OpenUrl(const std::u16string& url) override { openedUrls.push_back(url); }
    void ShowMessage(MessageIcon icon, const std::u16string& text) override {
        messages.push_back(text);
        current_ = this;
        UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerBox);
        Win32Desktop::ShowMessage(icon, text);
        KillTimer(nullptr, timer);
        current_ = nullptr;
    }

  private:
    static void CALLBACK AnswerBox(HWND, UINT, UINT_PTR, DWORD) {
        HWND box = FindWindowW(L"#32770", L"Quarvel");
        if (!box || !current_ || !IsWindowVisible(box)) return;
        ScriptedDesktop* self = current_;
        current_ = nullptr;  // once
        if (auto hook = self->whileBoxShown) hook(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    static inline ScriptedDesktop* current_ = nullptr;
};

fs::path ScreenshotFolder() {
    fs::path dir = QUARVEL_SCREENSHOT_DIR;
    fs::create_directories(dir);
    return dir;
}

std::u16string Text(HWND handle) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(handle, buffer, 1024);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

std::u16string ClassOf(HWND handle) {
    wchar_t buffer[64] = {};
    GetClassNameW(handle, buffer, 64);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

RECT ClientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Records what the window tells the shell, one line a call.
struct RecordingShell : ShellSignals {
    explicit RecordingShell(std::vector<std::string>& log) : calls(log) {}
    void SetProgress(TaskbarProgress state, int percent) override {
        static const char* names[] = {"none", "indeterminate", "normal", "paused", "error"};
        calls.push_back(std::string("progress ") + names[static_cast<int>(state)] + " " +
                        std::to_string(percent));
    }
    void Flash() override { calls.push_back("flash"); }
    void Notify(const std::u16string& text, bool failed) override {
        calls.push_back(std::string("notify ") + (failed ? "error " : "info ") + testing::U8(text));
    }
    void ShowInFolder(const std::u16string& path) override {
        calls.push_back("show " + testing::U8(path));
    }
    std::vector<std::string>& calls;
};

// The progress states in the order they were shown, repeats of one state taken once.
std::vector<std::string> ProgressStates(const std::vector<std::string>& calls) {
    std::vector<std::string> states;
    for (const std::string& call : calls) {
        if (call.rfind("progress ", 0) != 0) continue;
        std::string state = call.substr(9, call.find(' ', 9) - 9);
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    return states;
}

// The real window over the window's logic, the real system and a tool in a folder of its own.
struct WindowFixture {
    explicit WindowFixture(int dpi = 0, const fs::path& tool = QUARVEL_WINDOWS_ARIA2C)
    {
        folder.PutTool(tool);
        system.folder = folder.Delimited();
        form = std::make_unique<TOpenForm>(desktop, system);
        view = std::make_unique<Win32FormView>(form->Model, dpi);
        desktop.SetWindow(view->Window());
        BindView(*view, *form);
        form->FormCreate();
        ShowWindow(view->Window(), SW_SHOWNORMAL);
        SetForegroundWindow(view->Window());
        UpdateWindow(view->Window());
        Settle();
    }
    ~WindowFixture() {
        if (IsWindow(view->Window())) SendMessageW(view->Window(), WM_CLOSE, 0, 0);
        view.reset();
        form.reset();
    }
    HWND operator[](const char* name) const { return view->Handle(name); }
    void Click(const char* name) { SendMessageW(view->Handle(name), BM_CLICK, 0, 0); }
    void Settle() { desktop.RunUntil([] { return false; }, 200ms); }
    bool RunToEnd(std::chrono::milliseconds limit = 30s) {
        return desktop.RunUntil([this] { return !form->Timer.enabled; }, limit);
    }
    void Browse(const fs::path& torrent) {
        desktop.fileAnswers.push_back(torrent.u16string());
        Click("FileButton");
    }
    void Screenshot(const std::string& name) {
        // Drawn anew, then given time to reach the screen, which Wine updates in batches.
        RedrawWindow(view->Window(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Settle();
        EXPECT_TRUE(testing::SaveWindowPng(
            view->Window(),
            ScreenshotFolder() / (name + "-" + std::to_string(view->Dpi()) + "dpi.png")));
    }

    testing::ProgramFolder folder;
    testing::TestSystem system;
    ScriptedDesktop desktop;
    std::unique_ptr<TOpenForm> form;
    std::unique_ptr<Win32FormView> view;
};

// The design rectangle of a control within the window, in design pixels.
RECT DesignRect(const WindowModel& model, const Control& c) {
    RECT r{c.bounds.left, c.bounds.top, c.bounds.left + c.bounds.width,
           c.bounds.top + c.bounds.height};
    for (const Control* p = &c; !p->parent.empty();) {
        p = &const_cast<WindowModel&>(model).Get(p->parent);
        OffsetRect(&r, p->bounds.left, p->bounds.top);
    }
    return r;
}

// A text's extent in a control's font, and how far its last glyph reaches past it.
struct TextBox {
    int width = 0;
    int height = 0;
    int overhang = 0;  // ink past the advance
};

TextBox MeasureText(HWND control, const std::u16string& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TextBox box;
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()),
                          static_cast<int>(text.size()), &size);
    box.width = size.cx;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    box.height = metrics.tmHeight;
    ABC abc{};
    if (!text.empty() && GetCharABCWidthsW(dc, text.back(), text.back(), &abc))
        box.overhang = std::max(0, -abc.abcC);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return box;
}

// Where a group box draws its caption from its left edge (as the system's group box does).
constexpr int kGroupCaptionIndent = 8;

void CheckLayout(WindowFixture& f, int dpi) {
    SCOPED_TRACE(dpi);
    auto scaled = [dpi](int v) { return MulDiv(v, dpi, 120); };
    HWND window = f.view->Window();
    EXPECT_EQ(Text(window), u"Quarvel");
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, scaled(570));
    EXPECT_EQ(client.bottom, scaled(657));
    // Fixed size: minimise, no maximise, no sizing border.
    LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    const std::map<ControlKind, std::u16string> classes = {
        {ControlKind::Label, u"Static"},     {ControlKind::GroupBox, u"Button"},
        {ControlKind::Edit, u"Edit"},        {ControlKind::Memo, u"SysListView32"},
        {ControlKind::Button, u"Button"},    {ControlKind::ProgressBar, u"msctls_progress32"}};
    const WindowModel& model = f.form->Model;
    for (const auto& c : model.Controls()) {
        SCOPED_TRACE(c->name);
        HWND h = f.view->Handle(c->name);
        if (!c->visible) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetParent(h), window);
        EXPECT_EQ(ClassOf(h), classes.at(c->kind));
        if (c->kind == ControlKind::Label || c->kind == ControlKind::GroupBox ||
            c->kind == ControlKind::Button) {
            EXPECT_EQ(Text(h), c->caption);
        }
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
        LOGFONTW lf{};
        ASSERT_TRUE(GetObjectW(font, sizeof lf, &lf));
        EXPECT_EQ(lf.lfHeight, -MulDiv(8, dpi, 72));  // 13 pixels at 120 DPI
        EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
        EXPECT_EQ(lf.lfUnderline != 0, c->linkStyle);
        if (c->kind == ControlKind::Edit) {
            EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & ES_READONLY) != 0, c->readOnly);
        }
        EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) != 0,
                  c->tabOrder >= 0 && c->kind != ControlKind::GroupBox &&
                      c->kind != ControlKind::ProgressBar);

        RECT design = DesignRect(model, *c);
        RECT actual = ClientRectOf(h);
        const TextBox text = MeasureText(h, c->caption);
        if (c->kind == ControlKind::Label) {
            // Sized to the caption (the whole of it, its last glyph's overhang too), one line
            // high; the text's side kept, or moved right only to stay clear of its box's border.
            if (!c->linkStyle) {
                EXPECT_GE(actual.right - actual.left, text.width + text.overhang);
            }
            EXPECT_GE(actual.bottom - actual.top, text.height);
            if (c->alignment == Alignment::Right) {
                EXPECT_GE(actual.right, scaled(design.right));
                EXPECT_LE(actual.right, scaled(design.right + 6));
            } else {
                EXPECT_EQ(actual.left, scaled(design.left));
            }
            EXPECT_EQ(actual.top, scaled(design.top));
        } else if (c->kind == ControlKind::Edit) {
            // As wide as its place; as high as its text with a pixel above and below, centred
            // in its place, so that the text is level with its label.
            EXPECT_EQ(actual.left, scaled(design.left));
            EXPECT_EQ(actual.right, scaled(design.right));
            EXPECT_GE(actual.top, scaled(design.top));
            EXPECT_LE(actual.bottom, scaled(design.bottom));
            EXPECT_LE(std::abs((actual.top + actual.bottom) - (scaled(design.top) + scaled(design.bottom))), 2);
            RECT inner{};
            GetClientRect(h, &inner);
            EXPECT_EQ(inner.bottom, text.height + 2);
        } else {
            EXPECT_EQ(actual.left, scaled(design.left));
            EXPECT_EQ(actual.top, scaled(design.top));
            EXPECT_EQ(actual.right, scaled(design.right));
            EXPECT_EQ(actual.bottom, scaled(design.bottom));
        }
        // A label comes just before the field it names, for screen readers, and its text is
        // level with the field's.
        if (!c->labelFor.empty()) {
            HWND field = f.view->Handle(c->labelFor);
            EXPECT_EQ(GetWindow(h, GW_HWNDNEXT), field);
            RECT theirs = ClientRectOf(field);
            if (const_cast<WindowModel&>(model).Get(c->labelFor).kind == ControlKind::Edit) {
                EXPECT_LE(std::abs((actual.top + actual.bottom) - (theirs.top + theirs.bottom)),
                          2 * scaled(1) + 1)
                    << "not level with " << c->labelFor;
            }
        }
        // Inside its group box: clear of its borders and below its caption.
        if (!c->parent.empty()) {
            HWND boxHandle = f.view->Handle(c->parent);
            RECT box = ClientRectOf(boxHandle);
            const TextBox caption = MeasureText(boxHandle, const_cast<WindowModel&>(model).Get(c->parent).caption);
            RECT inner{box.left + 3, box.top + caption.height, box.right - 2, box.bottom - 2};
            RECT inside{};
            IntersectRect(&inside, &actual, &inner);
            EXPECT_TRUE(EqualRect(&inside, &actual)) << "not clear inside " << c->parent;
        }
        // A group box's caption, drawn from its indent with a pixel's margin either side,
        // ends before the box's right border.
        if (c->kind == ControlKind::GroupBox) {
            EXPECT_LE(kGroupCaptionIndent + text.width + text.overhang + 2,
                      actual.right - actual.left - 2);
        }
        for (const auto& other : model.Controls()) {
            if (other == c || !other->visible || other->parent != c->parent ||
                other->kind == ControlKind::GroupBox || c->kind == ControlKind::GroupBox)
                continue;
            RECT theirs = ClientRectOf(f.view->Handle(other->name));
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &actual, &theirs)) << "overlaps " << other->name;
        }
    }
}

TEST(Win32Window, ControlsFollowTheDefinitionAtEachDpi) {
    for (int dpi : {96, 120, 144, 192}) {
        WindowFixture f(dpi);
        CheckLayout(f, dpi);
        f.Screenshot("empty");
    }
}

// The link's underline ends where its text does, at every DPI: read from the screen, the
// underline's last blue pixel is no further right than the text's.
TEST(Win32Window, TheLinksUnderlineEndsWithItsText) {
    for (int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(dpi);
        WindowFixture f(dpi);
        RedrawWindow(f.view->Window(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        f.Settle();
        RECT area{};
        GetWindowRect(f["Label13"], &area);
        InflateRect(&area, 4, 0);  // what may be drawn past the control's edge
        const std::vector<std::uint32_t> pixels = testing::CaptureScreen(area);
        const int width = area.right - area.left, height = area.bottom - area.top;
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
        auto blue = [&](int x, int y) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
            return (p & 0xFF) > 150 && ((p >> 8) & 0xFF) < 110 && ((p >> 16) & 0xFF) < 110;
        };
        // Ink, the edges that smoothing lightens included.
        auto inked = [&](int x, int y) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
            return static_cast<int>(p & 0xFF) > static_cast<int>((p >> 16) & 0xFF) + 30;
        };
        auto rightmost = [&](int y) {
            int found = -1;
            for (int x = 0; x < width; ++x)
                if (inked(x, y)) found = x;
            return found;
        };
        auto count = [&](int y) {
            int n = 0;
            for (int x = 0; x < width; ++x) n += blue(x, y);
            return n;
        };
        // The underline is the row most drawn in blue (it runs under the whole text); the
        // text's ink is in the rows drawn much less.
        int underline = 0;
        for (int y = 1; y < height; ++y)
            if (count(y) > count(underline)) underline = y;
        ASSERT_GT(count(underline), 0) << "nothing blue drawn";
        int text = -1;
        for (int y = 0; y < height; ++y)
            if (count(y) * 10 < count(underline) * 6) text = std::max(text, rightmost(y));
        EXPECT_LE(rightmost(underline), text);
        EXPECT_GE(rightmost(underline), text - 2);
    }
}

// The test program carries the program's own resources: the manifest's settings are in force.
TEST(Win32Window, TheManifestGivesCommonControlsSixAndPerMonitorDpi) {
    // comctl32.dll comes from the common controls 6 assembly the manifest asks for.
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &data));

    using Context = void*;
    auto threadContext = reinterpret_cast<Context(WINAPI*)()>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<int(WINAPI*)(Context)>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_NE(threadContext, nullptr);
    ASSERT_NE(awareness, nullptr);
    EXPECT_EQ(awareness(threadContext()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

TEST(Win32Window, MovingToAScreenOfAnotherDpiLaysItOutAgain) {
    WindowFixture f;
    RECT suggested{40, 40, 1000, 1000};
    SendMessageW(f.view->Window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    CheckLayout(f, 144);
    RECT frame{};
    GetWindowRect(f.view->Window(), &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 40);
}

// At a DPI that would make the fixed window taller than the screen (240 on the tests' 1200-pixel
// screen, as scale 2 on a 960-pixel one), the form is drawn smaller, as a whole, so the window
// stays within the work area with every control in it.
TEST(Win32Window, NeverLargerThanTheScreensWorkArea) {
    WindowFixture f(240);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(f.view->Window(), MONITOR_DEFAULTTONEAREST),
                                &monitor));
    RECT window{};
    GetWindowRect(f.view->Window(), &window);
    const int workHeight = monitor.rcWork.bottom - monitor.rcWork.top;
    ASSERT_LT(workHeight, MulDiv(657, 240, Win32FormView::kDesignDpi));  // it would not fit
    EXPECT_LE(window.bottom - window.top, workHeight);
    EXPECT_LE(window.right - window.left, monitor.rcWork.right - monitor.rcWork.left);
    RECT client{}, download{};
    GetClientRect(f.view->Window(), &client);
    GetWindowRect(f["DownloadButton"], &download);
    MapWindowPoints(nullptr, f.view->Window(), reinterpret_cast<POINT*>(&download), 2);
    EXPECT_LE(download.bottom, client.bottom);
    EXPECT_LE(download.right, client.right);
}

TEST(Win32Window, KeyboardMovesInTheDefinitionsOrderAndPressesButtons) {
    WindowFixture f(96);
    // The status as it reads (#N, Size, Speed, then the button), then the home link.
    const char* order[] = {"FileEdit", "FileButton", "Edit1",      "Edit2",        "Edit7",
                           "Edit3",    "Edit4",      "Edit5",      "Edit6",        "Edit8",
                           "Edit9",    "Memo1",      "Memo2",      "FolderEdit",   "FolderButton",
                           "Edit14",   "Edit10",     "Edit12",     "DownloadButton", "Label13"};
    HWND window = f.view->Window();
    for (std::size_t i = 0; i < std::size(order); ++i) {
        HWND next = GetNextDlgTabItem(window, f[order[i]], FALSE);
        EXPECT_EQ(next, f[order[(i + 1) % std::size(order)]]) << "after " << order[i];
    }

    // Tab through the message loop, then Enter and Space on the focused button.
    SetFocus(f["FileEdit"]);
    PostMessageW(f["FileEdit"], WM_KEYDOWN, VK_TAB, 0);
    f.Settle();
    EXPECT_EQ(GetFocus(), f["FileButton"]);
    PostMessageW(f["FileButton"], WM_KEYDOWN, VK_RETURN, 0);
    f.Settle();
    EXPECT_EQ(f.desktop.fileRequests, 1);
    PostMessageW(f["FileButton"], WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(f["FileButton"], WM_KEYUP, VK_SPACE, 0xC0000001);
    f.Settle();
    EXPECT_EQ(f.desktop.fileRequests, 2);
    // Escape and Enter elsewhere close nothing.
    SetFocus(f["Edit1"]);
    PostMessageW(f["Edit1"], WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(f["Edit1"], WM_KEYDOWN, VK_RETURN, 0);
    f.Settle();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(f.desktop.fileRequests, 2);
    EXPECT_TRUE(f.desktop.messages.empty());

    // Enter and Space on the home link open it.
    SetFocus(f["Label13"]);
    PostMessageW(f["Label13"], WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(f["Label13"], WM_KEYDOWN, VK_RETURN, 0);
    f.Settle();
    EXPECT_EQ(f.desktop.openedUrls.size(), 2u);
    // Enter in Output Folder presses Download (which asks for a torrent: none is chosen).
    SetFocus(f["FolderEdit"]);
    PostMessageW(f["FolderEdit"], WM_KEYDOWN, VK_RETURN, 0);
    f.Settle();
    EXPECT_EQ(f.desktop.messages, std::vector<std::u16string>{u"Please input a torrent file."});
}

void SetClipboardText(HWND owner, const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    auto* chars = static_cast<char16_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = u'\0';
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

// A magnet link's text dragged onto the window from another program (through the window's OLE
// drop target, with the data object a program would hand it), and pasted with Ctrl+V outside
// an editable field: each starts the fetch. Ctrl+V in the folder field is the field's. A file
// dragged through the same target is listed.
TEST(Win32Window, AMagnetLinkOrAFileDroppedAndALinkPasted) {
    WindowFixture f(96);
    const std::u16string link = u"magnet:?xt=urn:btih:" + std::u16string(40, u'd') + u"&dn=dropped";
    SetClipboardText(f.view->Window(), link);
    IDataObject* data = nullptr;
    ASSERT_HRESULT_SUCCEEDED(OleGetClipboard(&data));
    IDropTarget* target = f.view->DropTarget();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
    ASSERT_HRESULT_SUCCEEDED(target->DragEnter(data, MK_LBUTTON, POINTL{10, 10}, &effect));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY;
    ASSERT_HRESULT_SUCCEEDED(target->Drop(data, MK_LBUTTON, POINTL{10, 10}, &effect));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(f.form->Timer.enabled);
    EXPECT_EQ(Text(f["FileEdit"]), link);
    EXPECT_EQ(Text(f["DownloadButton"]), u"Pause");
    // While it runs, nothing more is taken.
    effect = DROPEFFECT_COPY;
    target->DragEnter(data, MK_LBUTTON, POINTL{10, 10}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target->DragLeave();
    data->Release();
    f.Click("DownloadButton");  // cancels the fetch
    EXPECT_FALSE(f.form->Timer.enabled);
    EXPECT_EQ(Text(f["FileEdit"]), u"");

    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SetFocus(f["FolderEdit"]);
    PostMessageW(f["FolderEdit"], WM_KEYDOWN, 'V', 0);
    f.Settle();
    EXPECT_FALSE(f.form->Timer.enabled);
    SetFocus(f["DownloadButton"]);
    PostMessageW(f["DownloadButton"], WM_KEYDOWN, 'V', 0);
    f.Settle();
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(f.form->Timer.enabled);
    EXPECT_EQ(Text(f["FileEdit"]), link);
    f.Click("DownloadButton");
    EXPECT_FALSE(f.form->Timer.enabled);

    // A file dragged from a file manager (CF_HDROP through the same target) opens as Browse does.
    testing::TorrentLayout layout;
    layout.name = "dropped.bin";
    layout.singleFile = true;
    layout.files = {{layout.name, "abc"}};
    const std::wstring torrent =
        f.folder.Write("dropped é.torrent", testing::MakeTorrent(layout)).wstring();
    HGLOBAL files = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                sizeof(DROPFILES) + (torrent.size() + 2) * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(files));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::copy(torrent.begin(), torrent.end(), reinterpret_cast<wchar_t*>(header + 1));
    GlobalUnlock(files);
    ASSERT_TRUE(OpenClipboard(f.view->Window()));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, files);
    CloseClipboard();
    ASSERT_HRESULT_SUCCEEDED(OleGetClipboard(&data));
    effect = DROPEFFECT_COPY;
    ASSERT_HRESULT_SUCCEEDED(target->Drop(data, MK_LBUTTON, POINTL{10, 10}, &effect));
    data->Release();
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_TRUE(f.RunToEnd());
    EXPECT_EQ(Text(f["FileEdit"]), reinterpret_cast<const char16_t*>(torrent.c_str()));
    EXPECT_EQ(Text(f["Edit1"]), u"dropped.bin");
}

TEST(Win32Window, LockingGreysAndDisablesWhatTheLogicSays) {
    WindowFixture f(96);
    auto editBrush = [&](const char* name) {
        HDC dc = GetDC(f[name]);
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
            f.view->Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
            reinterpret_cast<LPARAM>(f[name])));
        ReleaseDC(f[name], dc);
        return brush;
    };
    SetFocus(f["FileButton"]);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        f.form->SetControlsEnabled(enabled);
        f.Settle();
        // Each native control as the model has it (which controls lock is the logic's test).
        for (const auto& c : f.form->Model.Controls()) {
            if (!c->visible || c->kind == ControlKind::Label || c->kind == ControlKind::GroupBox)
                continue;
            EXPECT_EQ(IsWindowEnabled(f[c->name.c_str()]) != 0, c->enabled) << c->name;
        }
        EXPECT_FALSE(f.form->FileButton.enabled && !enabled);
        EXPECT_TRUE(IsWindowEnabled(f["DownloadButton"]));
        const int colour = enabled ? COLOR_WINDOW : COLOR_BTNFACE;
        for (const char* name : {"FileEdit", "Edit1", "Edit9", "FolderEdit"})
            EXPECT_EQ(editBrush(name), GetSysColorBrush(colour)) << name;
        EXPECT_EQ(static_cast<COLORREF>(SendMessageW(f["Memo2"], LVM_GETBKCOLOR, 0, 0)),
                  GetSysColor(colour));
        // The focus waits on the window while its control is locked, and comes back after.
        EXPECT_EQ(GetFocus(), enabled ? f["FileButton"] : f.view->Window());
    }
}

testing::TorrentLayout AlbumLayout() {
    testing::TorrentLayout layout;
    layout.name = "Fotos été";
    for (int i = 1; i <= 30; ++i)
        layout.files.push_back({"Tag " + std::to_string(i) + "/bild ünï " + std::to_string(i) +
                                    ".jpg",
                                std::string(1000 * i, 'x')});
    layout.trackerTiers = {{"http://127.0.0.1:1/announce"}, {"http://127.0.0.1:2/announce"}};
    layout.comment = "Sommer 2026";
    layout.pieceLength = 16384;
    return layout;
}

TEST(Win32Window, ListsATorrentThroughTheRealWindow) {
    for (int dpi : {96, 144}) {
        WindowFixture f(dpi);
        testing::TorrentLayout layout = AlbumLayout();
        fs::path torrent = f.folder.Write("fotos.torrent", testing::MakeTorrent(layout));
        f.Browse(torrent);
        EXPECT_FALSE(IsWindowEnabled(f["FileButton"]));
        // Download waits for the details; over the window the cursor says it is at work.
        EXPECT_FALSE(IsWindowEnabled(f["DownloadButton"]));
        EXPECT_EQ(Text(f.view->Window()), u"Reading fotos.torrent… — Quarvel");
        SendMessageW(f["Edit1"], WM_SETCURSOR, reinterpret_cast<WPARAM>(f["Edit1"]),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));  // IDC_APPSTARTING
        ASSERT_TRUE(f.RunToEnd());
        ASSERT_TRUE(f.desktop.messages.empty());
        EXPECT_TRUE(IsWindowEnabled(f["FileButton"]));
        EXPECT_TRUE(IsWindowEnabled(f["DownloadButton"]));
        EXPECT_EQ(Text(f["FileEdit"]), torrent.u16string());
        EXPECT_EQ(Text(f["Edit1"]), U("Fotos été"));
        EXPECT_EQ(Text(f["Edit7"]), u"multi");
        EXPECT_EQ(Text(f["Edit9"]), u"Sommer 2026");
        EXPECT_EQ(Text(f["FolderEdit"]), torrent.u16string() + u".download\\");
        // The list shows the model's lines, from the first.
        HWND files = f["Memo2"];
        const auto& lines = f.form->Memo2.lines;
        ASSERT_EQ(lines.size(), 30u);
        ASSERT_EQ(SendMessageW(files, LVM_GETITEMCOUNT, 0, 0), 30);
        EXPECT_EQ(SendMessageW(files, LVM_GETTOPINDEX, 0, 0), 0);
        for (int row : {0, 29}) {
            wchar_t buffer[512] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = buffer;
            item.cchTextMax = 512;
            SendMessageW(files, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)),
                      lines[static_cast<std::size_t>(row)]);
        }
        EXPECT_EQ(SendMessageW(f["Memo1"], LVM_GETITEMCOUNT, 0, 0), 2);
        // The widest line fits the column.
        wchar_t widest[512] = {};
        lstrcpynW(widest, reinterpret_cast<const wchar_t*>(lines.Terminated(lines.size() - 1)),
                  512);
        EXPECT_GE(SendMessageW(files, LVM_GETCOLUMNWIDTH, 0, 0),
                  SendMessageW(files, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(widest)));
        // Rows can be selected and copied as text.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(files, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        SendMessageW(files, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(f.view->ListText("Memo2", true),
                  std::u16string(lines[1]) + u"\r\n" + std::u16string(lines[2]));
        f.Screenshot("listed");
    }
}

// What a screen reader reads of a control through the system's accessibility layer.
struct Accessible {
    std::u16string name, value;
    long role = 0;
    long children = 0;
    std::vector<std::u16string> childNames;
};

Accessible ReadAccessible(HWND h) {
    Accessible read;
    IAccessible* object = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(h, OBJID_CLIENT, __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) return read;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    auto text = [](BSTR b) {
        std::u16string s = b ? std::u16string(reinterpret_cast<const char16_t*>(b)) : u"";
        SysFreeString(b);
        return s;
    };
    BSTR b = nullptr;
    if (object->get_accName(self, &b) == S_OK) read.name = text(b);
    b = nullptr;
    if (object->get_accValue(self, &b) == S_OK) read.value = text(b);
    VARIANT role{};
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) read.role = role.lVal;
    object->get_accChildCount(&read.children);
    for (long i = 1; i <= std::min(read.children, 3L); ++i) {
        VARIANT child{};
        child.vt = VT_I4;
        child.lVal = i;
        b = nullptr;
        read.childNames.push_back(object->get_accName(child, &b) == S_OK ? text(b) : u"?");
    }
    object->Release();
    return read;
}

// What a screen reader reads through the system's accessibility layer (oleacc), as far as the
// system provides it: every field is a text named by its label's caption (the static text just
// before it in z-order), the file and folder fields by their group boxes, with the field's text
// as the value; buttons by their captions. Wine has no proxies for list views and progress
// bars (they read as plain windows there); where the system has them (Windows), the lists and
// the bar are named by their labels too and the rows are read.
TEST(Win32Window, AScreenReaderReadsEveryFieldByItsLabel) {
    WindowFixture f(96);
    testing::TorrentLayout layout = AlbumLayout();
    fs::path torrent = f.folder.Write("fotos.torrent", testing::MakeTorrent(layout));
    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    std::map<std::string, std::u16string> names = {
        {"FileEdit", u"Torrent File"},
        {"FolderEdit", u"Output Folder (If the same files exists, it will be overwritten)"}};
    for (const auto& c : f.form->Model.Controls()) {
        if (c->kind == ControlKind::Label && !c->labelFor.empty()) names[c->labelFor] = c->caption;
    }
    int proxied = 0;
    for (const auto& c : f.form->Model.Controls()) {
        if (!c->visible || c->kind == ControlKind::Label || c->kind == ControlKind::GroupBox)
            continue;
        SCOPED_TRACE(c->name);
        const Accessible a = ReadAccessible(f[c->name.c_str()]);
        switch (c->kind) {
            case ControlKind::Edit:
                EXPECT_EQ(a.role, ROLE_SYSTEM_TEXT);
                EXPECT_EQ(a.name, names.at(c->name));
                EXPECT_EQ(a.value, Text(f[c->name.c_str()]));
                break;
            case ControlKind::Button:
                EXPECT_EQ(a.name, c->caption);
                break;
            case ControlKind::Memo:
                if (a.role != ROLE_SYSTEM_LIST) break;  // no list proxy here
                ++proxied;
                EXPECT_EQ(a.name, names.at(c->name));
                ASSERT_EQ(a.children, static_cast<long>(c->lines.size()));
                for (std::size_t i = 0; i < a.childNames.size(); ++i)
                    EXPECT_EQ(a.childNames[i], c->lines[i]);
                break;
            case ControlKind::ProgressBar:
                if (a.role != ROLE_SYSTEM_PROGRESSBAR) break;  // no progress bar proxy here
                ++proxied;
                EXPECT_EQ(a.name, names.at(c->name));
                break;
            default:
                break;
        }
    }
    if (proxied == 0)
        std::printf("This system reads list views and progress bars as plain windows: their "
                    "names were checked through the z-order only.\n");
}

TEST(Win32Window, DownloadsPausesAndResumesThroughTheRealWindow) {
    WindowFixture f;
    fs::create_directories(f.folder.dir / "source");
    testing::SeedServer server(f.folder.dir / "source");
    const std::size_t size = 8 * 1024 * 1024;
    const fs::path torrent = f.folder.dir / "payload.torrent";
    const testing::TorrentLayout layout =
        testing::PublishWebSeed(server, testing::SingleFileLayout("payload.bin", size, 3), torrent);
    server.SetRate(2 * 1024 * 1024);

    f.Browse(torrent);
    ASSERT_TRUE(f.RunToEnd());
    std::vector<std::string> shellCalls;
    f.view->SetShell(std::make_unique<RecordingShell>(shellCalls));
    f.Click("DownloadButton");
    EXPECT_EQ(Text(f["DownloadButton"]), u"Pause");
    EXPECT_FALSE(IsWindowEnabled(f["FileButton"]));
    auto bar = [&] { return static_cast<int>(SendMessageW(f["ProgressBar"], PBM_GETPOS, 0, 0)); };
    ASSERT_TRUE(f.desktop.RunUntil([&] { return bar() >= 25; }, 60s));
    // The title, as the taskbar reads it, says how far it is, never ahead of the bar.
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] {
            std::u16string title = Text(f.view->Window());
            std::size_t percent = title.find(u"% · payload.bin — Quarvel");
            return percent != std::u16string::npos && percent > 0 &&
                   std::stoi(testing::U8(title.substr(0, percent))) <= bar();
        },
        5s))
        << testing::U8(Text(f.view->Window()));
    EXPECT_EQ(Text(f["Edit14"]).size(), 6u);
    EXPECT_NE(Text(f["Edit10"]).find(u"/8.0MB"), std::u16string::npos);
    EXPECT_FALSE(Text(f["Edit12"]).empty());
    f.Screenshot("downloading");
    // Laid out again while it runs, as on a screen of another DPI.
    RECT frame{};
    GetWindowRect(f.view->Window(), &frame);
    SendMessageW(f.view->Window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&frame));
    f.Screenshot("downloading");

    const ProcessHandle tool = f.form->Job.ToolProcess;
    f.Click("DownloadButton");  // Pause
    ASSERT_TRUE(f.RunToEnd(10s));
    EXPECT_EQ(Text(f["DownloadButton"]), u"Download");
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return Text(f.view->Window()).rfind(u"Paused · ", 0) == 0; }, 3s))
        << testing::U8(Text(f.view->Window()));
    EXPECT_TRUE(IsWindowEnabled(f["FileButton"]));
    // The tool stops by itself with its state saved (a resume pressed sooner would wait for it
    // up to the grace time, which a loaded machine can outlast).
    uint32_t code = kStillActive;
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return f.system.ExitCode(tool, code) && code != kStillActive; }, 20s));
    EXPECT_EQ(code, 7u);
    fs::path file = f.folder.dir / "payload.torrent.download" / "payload.bin";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));
    EXPECT_LT(server.ServedBytes(), size);

    server.SetRate(0);
    f.Click("DownloadButton");  // resume
    ASSERT_TRUE(f.RunToEnd(60s));
    EXPECT_EQ(bar(), 100);
    EXPECT_TRUE(testing::ReadFile(file) == layout.files[0].content);
    EXPECT_LE(server.ServedBytes(), size + 512 * 1024);
    ASSERT_TRUE(f.desktop.RunUntil(
        [&] { return Text(f.view->Window()) == u"Complete · payload.bin — Quarvel"; }, 3s))
        << testing::U8(Text(f.view->Window()));
    // The taskbar button followed: its progress while it ran, paused, and none once complete.
    // (Starting shows it indeterminate, and a fast resumed run may complete within the second
    // the title waits, so those states may not all be seen.)
    std::vector<std::string> states = ProgressStates(shellCalls);
    states.erase(std::remove(states.begin(), states.end(), "indeterminate"), states.end());
    ASSERT_GE(states.size(), 4u) << ::testing::PrintToString(shellCalls);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 3),
              (std::vector<std::string>{"none", "normal", "paused"}))
        << ::testing::PrintToString(shellCalls);
    EXPECT_EQ(states.back(), "none");
    EXPECT_EQ(std::count(states.begin(), states.end(), "error"), 0);
}

// A run that ends while the user works in another window: the button flashes and a
// notification says how it ended; in front, the window says it itself.
TEST(Win32Window, ARunThatEndsWhileTheWindowIsBehindIsToldOutside) {
    WindowFixture f;
    std::vector<std::string> calls;
    f.view->SetShell(std::make_unique<RecordingShell>(calls));
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    f.Settle();
    ASSERT_NE(GetForegroundWindow(), f.view->Window());
    calls.clear();
    f.form->Model.NoticeRunEnded({false, u"payload.bin is complete.", u"C:\\out\\payload.bin"});
    EXPECT_EQ(calls, (std::vector<std::string>{"flash", "notify info payload.bin is complete."}));
    // A click on the balloon shows the file in its folder.
    calls.clear();
    SendMessageW(f.view->Window(), kShellIconMessage, 1, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(calls, (std::vector<std::string>{"show C:\\out\\payload.bin"}));
    calls.clear();
    f.form->Model.NoticeRunEnded({true, u"payload.bin failed: no space.", {}});
    EXPECT_EQ(calls,
              (std::vector<std::string>{"flash", "notify error payload.bin failed: no space."}));
    calls.clear();
    SendMessageW(f.view->Window(), kShellIconMessage, 1, NIN_BALLOONUSERCLICK);
    EXPECT_TRUE(calls.empty());  // a failure's balloon leads nowhere

    SetForegroundWindow(f.view->Window());
    f.Settle();
    calls.clear();
    f.form->Model.NoticeRunEnded({false, u"in front.", {}});
    EXPECT_TRUE(calls.empty());
    // A failed run's state reaches the button as an error.
    f.form->Model.SetDisplay({u"Failed · payload.bin — Quarvel", TaskbarProgress::Error, 13});
    EXPECT_EQ(calls, (std::vector<std::string>{"progress error 13"}));

    // The real shell takes the same calls, and its notification icon goes with the window.
    f.view->SetShell(MakeWin32Shell(f.view->Window()));
    SetForegroundWindow(other);
    f.Settle();
    f.form->Model.NoticeRunEnded({false, u"payload.bin is complete.", {}});
    DestroyWindow(other);
}

// The state of the "Open Folder" item (command 3) in a list's menu, read from another thread
// while the menu is open, then the menu closed with Esc: -1 when there is no such item.
UINT OpenFolderItemState(HWND window, HWND list) {
    UINT state = static_cast<UINT>(-2);  // no menu seen
    std::thread reader([&state] {
        for (int i = 0; i < 200; ++i) {
            HWND menuWindow = FindWindowW(L"#32768", nullptr);
            if (menuWindow && IsWindowVisible(menuWindow)) {
                auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
                if (menu) state = GetMenuState(menu, 3, MF_BYCOMMAND);
                PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
                return;
            }
            Sleep(25);
        }
    });
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
    reader.join();
    return state;
}

// The Files list's menu offers Open Folder, greyed until a download is complete; the trackers'
// list has none.
TEST(Win32Window, TheFilesListOffersTheFolderOnceADownloadIsComplete) {
    WindowFixture f;
    std::vector<std::string> calls;
    f.view->SetShell(std::make_unique<RecordingShell>(calls));
    f.form->Model.SetLines(f.form->Memo2, {u"payload.bin - 1.0MB"});
    EXPECT_EQ(OpenFolderItemState(f.view->Window(), f["Memo1"]), static_cast<UINT>(-1));
    const UINT before = OpenFolderItemState(f.view->Window(), f["Memo2"]);
    ASSERT_NE(before, static_cast<UINT>(-1));
    ASSERT_NE(before, static_cast<UINT>(-2)) << "the menu was not seen";
    EXPECT_TRUE(before & MF_GRAYED);
    f.form->Model.contentPath = u"C:\\out\\payload.bin";
    const UINT after = OpenFolderItemState(f.view->Window(), f["Memo2"]);
    EXPECT_FALSE(after & (MF_GRAYED | MF_DISABLED));
}

// Log-off or shut-down mid-download: the tool stops with its state saved, as on closing, and a
// new window goes on from there.
TEST(Win32Window, TheSessionEndingStopsTheToolWithItsStateSaved) {
    const std::size_t size = 40 * 1024 * 1024;
    testing::TorrentLayout layout = testing::SingleFileLayout("payload.bin", size, 5);
    fs::path file;
    uint64_t served = 0;
    {
        WindowFixture f;
        fs::create_directories(f.folder.dir / "source");
        testing::SeedServer server(f.folder.dir / "source");
        const fs::path torrent = f.folder.dir / "payload.torrent";
        layout = testing::PublishWebSeed(server, layout, torrent);
        server.SetRate(10 * 1024 * 1024);
        f.Browse(torrent);
        ASSERT_TRUE(f.RunToEnd());
        f.Click("DownloadButton");
        auto bar = [&] { return static_cast<int>(SendMessageW(f["ProgressBar"], PBM_GETPOS, 0, 0)); };
        ASSERT_TRUE(f.desktop.RunUntil([&] { return bar() >= 40; }, 60s));
        const auto tool = static_cast<uint32_t>(f.system.ProcessId(f.form->Job.ToolProcess));
        EXPECT_EQ(SendMessageW(f.view->Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        SendMessageW(f.view->Window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        // Stopped before the message returned.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, tool);
        EXPECT_TRUE(!process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
        if (process) CloseHandle(process);
        file = f.folder.dir / "payload.torrent.download" / "payload.bin";
        EXPECT_TRUE(fs::exists(fs::path(file) += ".aria2"));
        served = server.ServedBytes();
        EXPECT_LT(served, size);

        // The next session: the same torrent into the same folder.
        WindowFixture next;
        server.SetRate(0);
        server.ResetServedBytes();
        next.Browse(torrent);
        ASSERT_TRUE(next.RunToEnd());
        next.Click("DownloadButton");
        ASSERT_TRUE(next.RunToEnd(60s));
        EXPECT_TRUE(testing::ReadFile(file) == layout.files[0].content);
        EXPECT_LE(served + server.ServedBytes(), size + 1024 * 1024);
    }
}

TEST(Win32Window, MessagesAreBoxesOwnedByTheWindow) {
    WindowFixture f(96);
    HWND owner = nullptr;
    std::u16string shown;
    f.desktop.whileBoxShown = [&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        EnumChildWindows(
            box,
            [](HWND child, LPARAM text) {
                std::u16string t = Text(child);
                if (t.size() > reinterpret_cast<std::u16string*>(text)->size())
                    *reinterpret_cast<std::u16string*>(text) = t;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        EXPECT_TRUE(testing::SaveWindowPng(box, ScreenshotFolder() / "message-96dpi.png"));
    };
    f.Click("DownloadButton");  // no torrent chosen
    ASSERT_EQ(f.desktop.messages.size(), 1u);
    EXPECT_EQ(owner, f.view->Window());
    EXPECT_EQ(shown, u"Please input a torrent file.");
    EXPECT_TRUE(IsWindowEnabled(f.view->Window()));  // the box is gone, the window usable
}

// Runs act(dialog) once a dialog of this thread is up: from a timer, as the dialog's own
// message loop runs meanwhile.
class WhenDialogShown {
  public:
    explicit WhenDialogShown(std::function<void(HWND)> act) {
        act_ = std::move(act);
        timer_ = ::SetTimer(nullptr, 0, 100, Check);
    }
    ~WhenDialogShown() {
        KillTimer(nullptr, timer_);
        act_ = nullptr;
    }

  private:
    static void CALLBACK Check(HWND, UINT, UINT_PTR, DWORD) {
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM result) {
                wchar_t name[16] = {};
                GetClassNameW(window, name, 16);
                if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found || !act_) return;
        auto act = std::move(act_);
        act_ = nullptr;
        act(found);
    }
    static inline std::function<void(HWND)> act_;
    UINT_PTR timer_ = 0;
};

std::vector<std::u16string> ChildTexts(HWND window) {
    std::vector<std::u16string> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<std::u16string>*>(list)->push_back(Text(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

TEST(Win32Desktop, FileDialogOffersTorrentsAndReturnsTheChoice) {
    WindowFixture f(96);
    fs::path torrent = f.folder.Write("gewählt.torrent", "d4:infode");
    const Control& box = f.form->OpenDialog;
    FileDialog dialog{box.defaultExt, box.filter, torrent.u16string()};  // in that file's folder
    HWND owner = nullptr;
    std::u16string filter;
    WhenDialogShown answer([&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        wchar_t first[128] = {};
        HWND types = GetDlgItem(box, 0x470);  // the file-type box
        SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        filter = reinterpret_cast<const char16_t*>(first);
        testing::SaveWindowPng(box, ScreenshotFolder() / "file-dialog-96dpi.png");
        SetDlgItemTextW(box, 0x47C, L"gewählt.torrent");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    std::optional<std::u16string> chosen = f.desktop.Win32Desktop::ChooseFile(dialog);
    EXPECT_EQ(owner, f.view->Window());
    EXPECT_EQ(filter, u"Torrent Files (*.torrent)");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(fs::equivalent(fs::path(*chosen), torrent)) << testing::U8(*chosen);
}

TEST(Win32Desktop, FolderDialogAsksAndStartsAtTheFolder) {
    WindowFixture f(96);
    // Outside the user's profile, which the dialog under Wine shows in two places.
    fs::path start = fs::path(u"C:\\") /
                     fs::u8path("quarvel-Ziel ö-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(start);
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } remove{start};
    std::vector<std::u16string> texts;
    WhenDialogShown answer([&](HWND box) {
        // Let the dialog take its start folder first.
        for (int i = 0; i < 10; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(20);
        }
        texts = ChildTexts(box);
        testing::SaveWindowPng(box, ScreenshotFolder() / "folder-dialog-96dpi.png");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // A folder not there yet starts at its nearest existing parent.
    std::optional<std::u16string> chosen =
        f.desktop.Win32Desktop::ChooseFolder(u"Select a folder", (start / "new").u16string());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Select a folder"), texts.end());
    // The button that makes a new folder.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& t) {
        return t.find(u"New Folder") != std::u16string::npos;
    }));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(fs::equivalent(fs::path(*chosen), start)) << testing::U8(*chosen);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The verdict is written. Under Wine on a loaded machine, a process that held shell objects
    // (the notification icon, the taskbar's COM object) was seen to hang for minutes in the
    // system's teardown after its tests had passed; ending here keeps that out of the result.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
