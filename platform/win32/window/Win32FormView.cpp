#include "platform/win32/window/Win32FormView.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace quarvel {

namespace {

constexpr wchar_t kWindowClass[] = L"QuarvelWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kFirstId = 100;
constexpr UINT kMenuCopy = 1;
constexpr UINT kMenuSelectAll = 2;
constexpr UINT kMenuOpenFolder = 3;

const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
const wchar_t* W(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

std::u16string WindowText(HWND handle) {
    int length = GetWindowTextLengthW(handle);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    int got = GetWindowTextW(handle, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// Per-monitor DPI where the system has it (Windows 10 and later); else the screen's.
UINT WindowDpi(HWND window) {
    using Fn = UINT(WINAPI*)(HWND);
    static auto getDpi = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32"), "GetDpiForWindow")));
    if (getDpi) {
        if (UINT dpi = getDpi(window)) return dpi;
    }
    HDC dc = GetDC(window);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int SystemColorIndex(ColorRole role) {
    return role == ColorRole::Window ? COLOR_WINDOW : COLOR_BTNFACE;
}

bool Ctrl() {
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

}  // namespace

namespace {

// Hands what is dragged over the window to the view, which says whether it would take it.
class WindowDropTarget final : public IDropTarget {
  public:
    explicit WindowDropTarget(Win32FormView& view) : view_(view) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        taken_ = view_.TakeDrag(data, false);
        *effect = taken_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = taken_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        taken_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        taken_ = false;
        *effect = view_.TakeDrag(data, true) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }

  private:
    Win32FormView& view_;
    ULONG references_ = 1;
    bool taken_ = false;
};

// The text of a data object (a drag, the clipboard) in one format, or nothing.
std::optional<std::u16string> DataText(IDataObject* data) {
    FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return std::nullopt;
    std::optional<std::u16string> text;
    if (const auto* chars = static_cast<const char16_t*>(GlobalLock(medium.hGlobal))) {
        const std::size_t limit = GlobalSize(medium.hGlobal) / sizeof(char16_t);
        std::size_t length = 0;
        while (length < limit && chars[length] != u'\0') ++length;
        text = std::u16string(chars, length);
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return text;
}

// The one file a drop names, or nothing.
std::optional<std::u16string> OneDroppedFile(HDROP drop) {
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) return std::nullopt;
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::u16string path(length + 1, u'\0');
    DragQueryFileW(drop, 0, reinterpret_cast<wchar_t*>(path.data()), length + 1);
    path.resize(length);
    return path;
}

// The one file a data object carries, or nothing.
std::optional<std::u16string> DataFile(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return std::nullopt;
    std::optional<std::u16string> path;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        path = OneDroppedFile(drop);
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return path;
}

}  // namespace

bool Win32FormView::TakeDrag(IDataObject* data, bool drop) {
    if (!accepts) return false;
    if (std::optional<std::u16string> file = DataFile(data); file && onDrop)
        return accepts(*file, true) && (!drop || onDrop(*file));
    if (std::optional<std::u16string> text = DataText(data);
        text && onText && accepts(*text, false))
        return !drop || onText(*text);
    return false;
}

Win32FormView::Win32FormView(WindowModel& model, int dpi) : model_(model) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly for a second window

    window_ = CreateWindowExW(0, kWindowClass, W(model.caption), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 200, 200, nullptr, nullptr, instance, this);
    fixedDpi_ = dpi > 0;
    dpi_ = fixedDpi_ ? dpi : static_cast<int>(WindowDpi(window_));
    FitToScreen();
    MakeFonts();
    CreateControls();
    FitClient();
    // Files from programs that drop the old way; files and links from those that use OLE.
    DragAcceptFiles(window_, TRUE);
    dropTarget_ = new WindowDropTarget(*this);
    RegisterDragDrop(window_, dropTarget_);
    shell_ = MakeWin32Shell(window_);
    model_.SetObserver(this);
}

Win32FormView::~Win32FormView() {
    model_.SetObserver(nullptr);
    if (IsWindow(window_)) RevokeDragDrop(window_);
    dropTarget_->Release();
    if (IsWindow(window_)) {
        onDestroyed = nullptr;
        DestroyWindow(window_);
    }
    DeleteObject(font_);
    DeleteObject(linkFont_);
}

void Win32FormView::FitToScreen() {
    layoutDpi_ = dpi_;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    const double fit = FittingScale(
        static_cast<double>(dpi_) / kDesignDpi, model_.clientWidth, model_.clientHeight,
        frame.right - frame.left, frame.bottom - frame.top, monitor.rcWork.right - monitor.rcWork.left,
        monitor.rcWork.bottom - monitor.rcWork.top);
    layoutDpi_ = std::min(dpi_, static_cast<int>(fit * kDesignDpi));
}

void Win32FormView::FitClient() {
    // The frame as the system draws it now, whatever DPI it is drawn at.
    RECT frame{}, client{};
    GetWindowRect(window_, &frame);
    GetClientRect(window_, &client);
    int width = Scaled(model_.clientWidth) + (frame.right - frame.left) - client.right;
    int height = Scaled(model_.clientHeight) + (frame.bottom - frame.top) - client.bottom;
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32FormView::Scaled(int designPixels) const {
    return MulDiv(designPixels, layoutDpi_, kDesignDpi);
}

HWND Win32FormView::Handle(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : items_[it->second].handle;
}

const Win32FormView::Item* Win32FormView::Find(HWND handle) const {
    if (!handle) return nullptr;
    int id = GetDlgCtrlID(handle) - kFirstId;
    if (id < 0 || id >= static_cast<int>(items_.size())) return nullptr;
    const Item& item = items_[static_cast<std::size_t>(id)];
    return item.handle == handle ? &item : nullptr;
}

void Win32FormView::MakeFonts() {
    if (font_) DeleteObject(font_);
    if (linkFont_) DeleteObject(linkFont_);
    LOGFONTW lf{};
    // 8 points: the design's 13 pixels at 120 DPI, rounded at other DPIs as Windows rounds
    // its own dialog font.
    lf.lfHeight = -MulDiv(kDesignFontPoints, layoutDpi_, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
    font_ = CreateFontIndirectW(&lf);
    lf.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&lf);
}

void Win32FormView::CreateControls() {
    // Tab moves through the controls in z-order, so the focusable ones come first, depth first
    // and each parent's children by their tab order; then the other labels and the bar; the
    // group boxes lie underneath everything they hold.
    std::vector<Control*> order = model_.TabOrder();
    std::vector<Control*> groups;
    for (const auto& c : model_.Controls()) {
        if (!c->visible || std::find(order.begin(), order.end(), c.get()) != order.end()) continue;
        (c->kind == ControlKind::GroupBox ? groups : order).push_back(c.get());
    }
    // A label lies just before the field it names: screen readers take a field's name from the
    // label before it, and labels take no part in tabbing.
    std::vector<Control*> labelled;
    for (Control* c : order) {
        if (c->kind == ControlKind::Label && !c->labelFor.empty()) continue;
        for (const auto& l : model_.Controls()) {
            if (l->kind == ControlKind::Label && l->visible && l->labelFor == c->name)
                labelled.push_back(l.get());
        }
        labelled.push_back(c);
    }
    for (Control* c : order) {  // a label whose field is not shown still shows
        if (std::find(labelled.begin(), labelled.end(), c) == labelled.end()) labelled.push_back(c);
    }
    order = std::move(labelled);
    // A group box inside another lies above it, or the outer one would hide it.
    auto depth = [this](const Control* c) {
        int d = 0;
        for (; !c->parent.empty(); ++d) c = &model_.Get(c->parent);
        return d;
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const Control* a, const Control* b) { return depth(a) > depth(b); });
    order.insert(order.end(), groups.begin(), groups.end());
    items_.reserve(order.size());
    for (Control* control : order) {
        HWND handle = Create(*control);
        SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // A field with no label of its own (the file and folder fields) is named by its group box:
    // screen readers name an edit by the static text before it, shown or not, so a hidden one
    // with the box's caption goes right before it. Without it the folder field was read out
    // as "Files:", the last label before it.
    for (const auto& c : model_.Controls()) {
        if (c->kind != ControlKind::Edit || !c->visible || c->parent.empty()) continue;
        const bool labelled = std::any_of(
            model_.Controls().begin(), model_.Controls().end(),
            [&](const auto& l) { return l->kind == ControlKind::Label && l->labelFor == c->name; });
        const Control& group = model_.Get(c->parent);
        if (labelled || group.kind != ControlKind::GroupBox) continue;
        HWND field = Handle(c->name);
        HWND name =
            CreateWindowExW(0, L"STATIC", reinterpret_cast<const wchar_t*>(group.caption.c_str()),
                            WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0, window_, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
        HWND before = GetWindow(field, GW_HWNDPREV);
        SetWindowPos(name, before ? before : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK Win32FormView::FocusableLabel(HWND label, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
        case WM_GETDLGCODE:
            // Enter is the label's own, not the dialog's default button's.
            if (lParam && reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTMESSAGE;
            break;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                // As a click does: the window hears of it as the label's notification.
                SendMessageW(GetParent(label), WM_COMMAND,
                             MAKEWPARAM(GetDlgCtrlID(label), STN_CLICKED),
                             reinterpret_cast<LPARAM>(label));
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(label, nullptr, TRUE);
            break;
        case WM_PAINT: {
            const LRESULT painted = DefSubclassProc(label, message, wParam, lParam);
            if (GetFocus() == label) {
                RECT r{};
                GetClientRect(label, &r);
                HDC dc = GetDC(label);
                DrawFocusRect(dc, &r);
                ReleaseDC(label, dc);
            }
            return painted;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(label, FocusableLabel, 0);
            break;
    }
    return DefSubclassProc(label, message, wParam, lParam);
}

HWND Win32FormView::Create(Control& control) {
    const int id = kFirstId + static_cast<int>(items_.size());
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    switch (control.kind) {
        case ControlKind::Label:
            style |= SS_NOPREFIX | SS_CENTERIMAGE |
                     (control.alignment == Alignment::Right ? SS_RIGHT : SS_LEFT);
            if (control.linkStyle || control.onClick) style |= SS_NOTIFY;
            if (control.tabOrder >= 0) style |= WS_TABSTOP;  // a link Tab reaches
            break;
        case ControlKind::GroupBox:
            windowClass = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        case ControlKind::Edit:
            windowClass = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT | (control.readOnly ? ES_READONLY : 0);
            break;
        case ControlKind::Memo:
            windowClass = WC_LISTVIEWW;
            exStyle = WS_EX_CLIENTEDGE;
            style |=
                WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS;
            break;
        case ControlKind::Button:
            windowClass = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case ControlKind::ProgressBar:
            windowClass = PROGRESS_CLASSW;
            break;
        case ControlKind::Timer:
        case ControlKind::OpenDialog:
            return nullptr;
    }
    RECT r = Placement(control);
    HWND handle = CreateWindowExW(exStyle, windowClass, L"", style, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  GetModuleHandleW(nullptr), nullptr);
    byName_[control.name] = items_.size();
    items_.push_back({&control, handle});
    SendMessageW(handle, WM_SETFONT,
                 reinterpret_cast<WPARAM>(control.linkStyle ? linkFont_ : font_), FALSE);
    if (control.kind == ControlKind::Memo) {
        SendMessageW(handle, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = r.right - r.left;
        SendMessageW(handle, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }
    if (control.kind == ControlKind::ProgressBar)
        SendMessageW(handle, PBM_SETRANGE32, control.minimum, control.maximum);
    // A label that takes the focus is pressed by Enter and Space and shows the focus.
    if (control.kind == ControlKind::Label && control.tabOrder >= 0)
        SetWindowSubclass(handle, FocusableLabel, 0, 0);
    ApplyText(control, handle);
    ApplyColor(control, handle);
    EnableWindow(handle, control.enabled);
    if (control.kind == ControlKind::Label) {
        // Its width depends on the caption, known only now.
        r = Placement(control);
        MoveWindow(handle, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    return handle;
}

namespace {

// How far a text's ink reaches from where it starts, found by drawing it (without underline)
// and looking for its last inked column: the glyphs' metrics leave the hinted ink a few pixels
// off at some sizes.
int InkWidth(HDC reference, HFONT font, const std::u16string& caption, const RECT& extent) {
    const int width = extent.right + 8, height = extent.bottom;
    if (caption.empty() || height <= 0) return 0;
    HDC dc = CreateCompatibleDC(reference);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(caption.c_str()),
              static_cast<int>(caption.size()), &all, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    int reach = extent.right;
    for (int x = width - 1; x >= 0; --x) {
        bool inked = false;
        for (int y = 0; y < height && !inked; ++y)
            inked = (pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF;
        if (inked) {
            reach = x + 1;
            break;
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return reach;
}

}  // namespace

RECT Win32FormView::Placement(const Control& control) const {
    int left = control.bounds.left;
    int top = control.bounds.top;
    for (const Control* p = &control; !p->parent.empty();) {
        p = &model_.Get(p->parent);
        left += p->bounds.left;
        top += p->bounds.top;
    }
    RECT r{Scaled(left), Scaled(top), Scaled(left + control.bounds.width),
           Scaled(top + control.bounds.height)};
    if (control.kind != ControlKind::Label && control.kind != ControlKind::Edit) return r;

    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, control.linkStyle ? linkFont_ : font_);
    // Measured as the control draws it.
    RECT text{0, 0, 0, 0};
    DrawTextW(dc, W(control.caption), static_cast<int>(control.caption.size()), &text,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Where a link's ink ends: its underline is drawn over the whole advance of the text and
    // would run on past the last letter.
    const int ink = control.linkStyle ? InkWidth(dc, font_, control.caption, text) : 0;
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    if (control.kind == ControlKind::Edit) {
        // A one-line edit draws its text at the top: it is made as high as its text with a
        // pixel above and below, and centred in its place, so the text is level with the
        // label beside it at every DPI.
        const int edge = GetSystemMetrics(SM_CYEDGE);
        const int height = std::min<int>(r.bottom - r.top, metrics.tmHeight + 2 * edge + 2);
        r.top += (r.bottom - r.top - height) / 2;
        r.bottom = r.top + height;
        return r;
    }
    // Labels size themselves to their caption; a right-aligned one keeps its right edge. A
    // link ends where its text's ink ends, so that its underline, cut at its edge, does too.
    int width = control.linkStyle ? ink : text.right + 1;
    if (control.alignment == Alignment::Right) {
        r.left = r.right - width;
    } else {
        r.right = r.left + width;
    }
    r.bottom = r.top + std::max<int>(r.bottom - r.top, metrics.tmHeight);
    // The font does not shrink with the DPI quite as the places do (8 points is 11 pixels at
    // 96 DPI, not 10.4): a caption that would reach its group box's border moves right, into
    // the room before its field.
    if (!control.parent.empty()) {
        const RECT box = Placement(model_.Get(control.parent));
        const int inner = box.left + Scaled(kGroupInset);
        if (r.left < inner) OffsetRect(&r, inner - r.left, 0);
    }
    return r;
}

void Win32FormView::LayOut() {
    for (const Item& item : items_) {
        RECT r = Placement(*item.control);
        SendMessageW(item.handle, WM_SETFONT,
                     reinterpret_cast<WPARAM>(item.control->linkStyle ? linkFont_ : font_), FALSE);
        SetWindowPos(item.handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (item.control->kind == ControlKind::Memo) ApplyLines(*item.control, item.handle);
    }
}

void Win32FormView::ApplyText(const Control& control, HWND handle) {
    writing_ = true;
    switch (control.kind) {
        case ControlKind::Label:
        case ControlKind::GroupBox:
        case ControlKind::Button:
            if (WindowText(handle) != control.caption) SetWindowTextW(handle, W(control.caption));
            break;
        case ControlKind::Edit:
            // Text the user typed comes back unchanged: leave the caret where it is.
            if (WindowText(handle) != control.text) SetWindowTextW(handle, W(control.text));
            break;
        case ControlKind::Memo:
            ApplyLines(control, handle);
            break;
        case ControlKind::ProgressBar:
            SendMessageW(handle, PBM_SETPOS, control.position, 0);
            break;
        default:
            break;
    }
    writing_ = false;
}

void Win32FormView::ApplyLines(const Control& control, HWND list) {
    const auto& lines = control.lines;
    // Drawn once, after the count, the column and the caret are all set: under Wine each of
    // them, drawn as it came, lays out and redraws the list and its scroll bars again (10-25 ms
    // for 2,000 lines).
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_SETITEMCOUNT, lines.size(), 0);
    // The widest line is looked for by its length: measuring every line would cost more than
    // the listing itself. A little room is left for letters wider than the average.
    std::size_t longest = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > lines[longest].size()) longest = i;
    }
    RECT client{};
    GetClientRect(list, &client);
    int width = client.right;
    if (!lines.empty()) {
        HDC dc = GetDC(list);
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE size{};
        GetTextExtentPoint32W(dc, W(lines.Terminated(longest)),
                              static_cast<int>(lines[longest].size()), &size);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        width = std::max<int>(width - GetSystemMetrics(SM_CXVSCROLL),
                              size.cx + 2 * metrics.tmAveCharWidth + Scaled(12));
    }
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width);
    // A new text shows from its start, as in a text box given new text.
    SetCaret(control, list, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void Win32FormView::SetCaret(const Control& control, HWND list, int position) {
    const auto& lines = control.lines;
    int row = 0;
    for (int start = 0; row + 1 < static_cast<int>(lines.size()); ++row) {
        start += static_cast<int>(lines[static_cast<std::size_t>(row)].size()) + 1;
        if (start > position) break;
    }
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    if (lines.empty()) return;
    state.stateMask = LVIS_FOCUSED;
    state.state = LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    int across = GetScrollPos(list, SB_HORZ);
    if (across > 0) SendMessageW(list, LVM_SCROLL, static_cast<WPARAM>(-across), 0);
}

void Win32FormView::ApplyColor(const Control& control, HWND handle) {
    if (control.kind != ControlKind::Memo) {
        InvalidateRect(handle, nullptr, TRUE);  // edits take the colour from WM_CTLCOLOR*
        return;
    }
    COLORREF color = GetSysColor(SystemColorIndex(control.color));
    SendMessageW(handle, LVM_SETBKCOLOR, 0, color);
    SendMessageW(handle, LVM_SETTEXTBKCOLOR, 0, color);
    InvalidateRect(handle, nullptr, TRUE);
}

LRESULT Win32FormView::ColorFor(HDC dc, HWND handle) {
    const Item* item = Find(handle);
    if (!item) return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    const Control& c = *item->control;
    if (c.kind == ControlKind::Edit) {
        int index = SystemColorIndex(c.color);
        SetBkColor(dc, GetSysColor(index));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(index));
    }
    SetBkMode(dc, TRANSPARENT);
    if (c.linkStyle) SetTextColor(dc, RGB(0, 0, 255));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Win32FormView::ControlChanged(const Control& control, Change change) {
    if (!IsWindow(window_)) return;
    if (change == Change::RepaintAll) {
        // Painted before the loop next waits (the tool is started after pending messages are
        // handled), once: painted here at once, the whole window was painted again in the same
        // turn for what the job changed after the lock (15-20 ms a time under Wine).
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return;
    }
    HWND handle = Handle(control.name);
    if (!handle) return;
    switch (change) {
        case Change::Caption: {
            ApplyText(control, handle);
            if (control.kind == ControlKind::Label) {
                RECT r = Placement(control);
                MoveWindow(handle, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
            }
            break;
        }
        case Change::Text:
        case Change::Lines:
        case Change::Position:
            ApplyText(control, handle);
            break;
        case Change::Selection:
            if (control.kind == ControlKind::Memo) SetCaret(control, handle, control.selStart);
            break;
        case Change::Enabled:
            if (!control.enabled && focusHold_.Locking(handle, GetFocus() == handle))
                SetFocus(window_);
            EnableWindow(handle, control.enabled);
            // Unless the user has put the focus elsewhere meanwhile.
            if (control.enabled && focusHold_.Unlocked(handle) &&
                (GetFocus() == window_ || GetFocus() == nullptr))
                SetFocus(handle);
            break;
        case Change::Color:
            ApplyColor(control, handle);
            break;
        case Change::RepaintNow:
            RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            break;
        case Change::RepaintAll:
            break;
    }
}

std::u16string Win32FormView::ListText(const std::string& name, bool selectedOnly) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return {};
    const Item& item = items_[it->second];
    const auto& lines = item.control->lines;
    std::u16string text;
    auto add = [&](std::size_t row) {
        if (!text.empty()) text += u"\r\n";
        text += lines[row];
    };
    if (!selectedOnly) {
        for (std::size_t row = 0; row < lines.size(); ++row) add(row);
        return text;
    }
    int row = -1;
    while ((row = static_cast<int>(SendMessageW(item.handle, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0) {
        if (static_cast<std::size_t>(row) < lines.size()) add(static_cast<std::size_t>(row));
    }
    return text;
}

void Win32FormView::CopyLines(HWND list) const {
    const Item* item = Find(list);
    if (!item) return;
    std::u16string text = ListText(item->control->name, true);
    if (text.empty() || !OpenClipboard(window_)) return;
    EmptyClipboard();
    std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(memory)) {
            std::copy_n(reinterpret_cast<const char*>(text.c_str()), bytes, static_cast<char*>(p));
            GlobalUnlock(memory);
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void Win32FormView::ContextMenu(HWND list, LPARAM at) {
    const Item* item = Find(list);
    if (!item || item->control->kind != ControlKind::Memo) return;
    POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (at == -1) {  // from the keyboard: at the control's corner
        RECT r{};
        GetWindowRect(list, &r);
        p = {r.left + 8, r.top + 8};
    }
    bool anySelected =
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (anySelected ? 0 : MF_GRAYED), kMenuCopy, L"Copy\tCtrl+C");
    AppendMenuW(menu, MF_STRING | (item->control->lines.empty() ? MF_GRAYED : 0), kMenuSelectAll,
                L"Select All\tCtrl+A");
    if (item->control->offersOpenFolder) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | (model_.contentPath.empty() ? MF_GRAYED : 0),
                    kMenuOpenFolder, L"Open Folder");
    }
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, window_, nullptr));
    DestroyMenu(menu);
    if (chosen == kMenuOpenFolder && shell_ && !model_.contentPath.empty())
        shell_->ShowInFolder(model_.contentPath);
    if (chosen == kMenuCopy) CopyLines(list);
    if (chosen == kMenuSelectAll) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&state));
    }
}

LRESULT Win32FormView::ListNotify(NMHDR* header) {
    const Item* item = Find(header->hwndFrom);
    if (!item || item->control->kind != ControlKind::Memo) return 0;
    const auto& lines = item->control->lines;
    switch (header->code) {
        case LVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
            if ((info->item.mask & LVIF_TEXT) && info->item.iItem >= 0 &&
                static_cast<std::size_t>(info->item.iItem) < lines.size()) {
                // The line itself, read in place: nothing is copied.
                info->item.pszText = const_cast<wchar_t*>(
                    W(lines.Terminated(static_cast<std::size_t>(info->item.iItem))));
            }
            return 0;
        }
        case LVN_ODFINDITEMW:
            return -1;  // typing does not jump between lines
        case LVN_KEYDOWN: {
            auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
            if (Ctrl() && (key->wVKey == 'C' || key->wVKey == VK_INSERT))
                CopyLines(header->hwndFrom);
            if (Ctrl() && key->wVKey == 'A') {
                LVITEMW state{};
                state.stateMask = LVIS_SELECTED;
                state.state = LVIS_SELECTED;
                SendMessageW(header->hwndFrom, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(&state));
            }
            return 0;
        }
        default:
            return 0;
    }
}

LRESULT CALLBACK Win32FormView::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32FormView*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32FormView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT Win32FormView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarButtonCreated_ && taskbarButtonCreated_ != 0) {
        if (shell_) shell_->TaskbarButtonCreated();
        return 0;
    }
    switch (message) {
        case WM_COMMAND: {
            // Enter in a field, which the message loop turns into the dialog's default command:
            // the button the field names, if any, is pressed where it can be.
            if (LOWORD(wParam) == IDOK && lParam == 0) {
                const Item* field = Find(GetFocus());
                HWND button = field && !field->control->enterPresses.empty()
                                  ? Handle(field->control->enterPresses)
                                  : nullptr;
                if (button && IsWindowEnabled(button)) SendMessageW(button, BM_CLICK, 0, 0);
                return 0;
            }
            const Item* item = Find(reinterpret_cast<HWND>(lParam));
            if (!item) break;
            Control& c = *item->control;
            UINT code = HIWORD(wParam);
            if ((c.kind == ControlKind::Button && code == BN_CLICKED) ||
                (c.kind == ControlKind::Label && code == STN_CLICKED)) {
                if (c.onClick) {
                    auto click = c.onClick;
                    click();
                }
            } else if (c.kind == ControlKind::Edit && code == EN_CHANGE && !writing_ &&
                       !c.readOnly) {
                model_.SetText(c, WindowText(item->handle));
            }
            return 0;
        }
        case WM_NOTIFY:
            return ListNotify(reinterpret_cast<NMHDR*>(lParam));
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            return ColorFor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_CONTEXTMENU:
            ContextMenu(reinterpret_cast<HWND>(wParam), lParam);
            return 0;
        case WM_SETCURSOR: {
            if (model_.busy && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32650)));  // IDC_APPSTARTING
                return TRUE;
            }
            const Item* item = Find(reinterpret_cast<HWND>(wParam));
            if (item && item->control->linkStyle && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
                return TRUE;
            }
            break;
        }
        case WM_DPICHANGED: {
            if (fixedDpi_) return 0;
            dpi_ = HIWORD(wParam);
            FitToScreen();
            MakeFonts();
            LayOut();
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            FitClient();
            return 0;
        }
        case kShellIconMessage:
            if (LOWORD(lParam) == NIN_BALLOONUSERCLICK && shell_ && !noticePath_.empty())
                shell_->ShowInFolder(noticePath_);
            return 0;
        case kPasteMessage: {
            IDataObject* clipboard = nullptr;
            if (onText && SUCCEEDED(OleGetClipboard(&clipboard))) {
                if (std::optional<std::u16string> text = DataText(clipboard)) onText(*text);
                clipboard->Release();
            }
            return 0;
        }
        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(wParam);
            // Taken as Browse would take a choice: one file, not while a run is in progress.
            if (std::optional<std::u16string> path = OneDroppedFile(drop); path && onDrop)
                onDrop(*path);
            DragFinish(drop);
            return 0;
        }
        case WM_CLOSE:
            // The window goes at once; stopping the tool may take it a moment after that.
            ShowWindow(window_, SW_HIDE);
            GdiFlush();
            if (onClose) onClose();
            DestroyWindow(window_);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Log-off or shut-down: the program may be ended once this returns, so the tool is
            // stopped now, with its state saved, as closing the window does.
            if (wParam) {
                ShowWindow(window_, SW_HIDE);
                if (onClose) onClose();
            }
            return 0;
        case WM_DESTROY:
            shell_.reset();  // its notification-area icon goes with the window
            if (auto destroyed = onDestroyed) destroyed();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void Win32FormView::BusyChanged(bool) {
    // The cursor changes now where it stands over the window, not at the mouse's next move.
    POINT at{};
    if (!GetCursorPos(&at)) return;
    HWND under = WindowFromPoint(at);
    if (under == window_ || IsChild(window_, under))
        SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void Win32FormView::DisplayChanged(const JobDisplay& display) {
    SetWindowTextW(window_, W(display.title));
    if (shell_) shell_->SetProgress(display.progress, display.percent);
}

void Win32FormView::RunEnded(const RunNotice& notice) {
    // Only a user who is looking elsewhere needs telling.
    if (!shell_ || GetForegroundWindow() == window_) return;
    shell_->Flash();
    // A click on the balloon shows what a complete download wrote.
    noticePath_ = notice.path;
    shell_->Notify(notice.text, notice.failed);
}

void Win32FormView::SetShell(std::unique_ptr<ShellSignals> shell) {
    shell_ = std::move(shell);
    if (shell_) shell_->SetProgress(model_.display.progress, model_.display.percent);
}

}  // namespace quarvel
