#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/FocusHold.h"
#include "app/WindowModel.h"
#include "platform/win32/window/Win32Shell.h"

namespace quarvel {

// The main window made from the form definition: one native control per control of the model,
// placed and sized from design pixels (120 DPI) scaled to the window's DPI, and laid out again
// when the window moves to a screen of another DPI. It shows every change of the model and
// hands clicks and typing back to it.
class Win32FormView : public ModelObserver {
  public:
    // dpi 0: the DPI of the screen the window is on.
    explicit Win32FormView(WindowModel& model, int dpi = 0);
    ~Win32FormView() override;
    Win32FormView(const Win32FormView&) = delete;
    Win32FormView& operator=(const Win32FormView&) = delete;

    void ControlChanged(const Control& control, Change change) override;
    void DisplayChanged(const JobDisplay& display) override;
    void BusyChanged(bool busy) override;
    void RunEnded(const RunNotice& notice) override;

    // The shell outside the window (the real one unless a test gives another).
    void SetShell(std::unique_ptr<ShellSignals> shell);

    HWND Window() const { return window_; }
    HWND Handle(const std::string& name) const;
    int Dpi() const { return dpi_; }
    int Scaled(int designPixels) const;
    // The design rectangle of a control within the window, scaled (labels as they fit their
    // caption).
    RECT Placement(const Control& control) const;

    // Runs when the window is being closed, after it is hidden and before it goes.
    std::function<void()> onClose;
    // Runs once the window is gone.
    std::function<void()> onDestroyed;
    // A file dropped onto the window; says whether it was taken.
    std::function<bool(const std::u16string& path)> onDrop;
    // Text dropped onto the window or pasted into it (Ctrl+V where no editable field has the
    // focus); says whether it was taken.
    std::function<bool(const std::u16string& text)> onText;
    // Whether a file (file) or a text dragged over the window would be taken now.
    std::function<bool(const std::u16string& what, bool file)> accepts;

    // Sent to the window for a Ctrl+V that no field takes: the clipboard's text goes to onText.
    static constexpr UINT kPasteMessage = WM_APP + 40;
    // What is dragged onto the window: one file, or a magnet link's text. drop: the drag ends
    // here. Says whether it is (or would be) taken.
    bool TakeDrag(IDataObject* data, bool drop);
    // The window's OLE drop target, as a drag from another program reaches it.
    IDropTarget* DropTarget() const { return dropTarget_; }

    // The list control's text: all lines, or the selected ones, one a line.
    std::u16string ListText(const std::string& name, bool selectedOnly) const;

    static constexpr int kDesignDpi = 120;
    static constexpr int kDesignFontPoints = 8;
    // The least room, in design pixels, between a group box's left border and what it holds.
    static constexpr int kGroupInset = 5;

  private:
    IDropTarget* dropTarget_ = nullptr;

    struct Item {
        Control* control = nullptr;
        HWND handle = nullptr;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FocusableLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND Create(Control& control);
    void MakeFonts();
    void LayOut();
    void ApplyText(const Control& control, HWND handle);
    void ApplyColor(const Control& control, HWND handle);
    void ApplyLines(const Control& control, HWND handle);
    void SetCaret(const Control& control, HWND list, int position);
    // Sizes the window so that its client area is the design size, scaled.
    void FitClient();
    // Draws the layout smaller where the window at its DPI would not fit its screen's work area.
    void FitToScreen();
    void CopyLines(HWND list) const;
    const Item* Find(HWND handle) const;
    LRESULT ListNotify(NMHDR* header);
    LRESULT ColorFor(HDC dc, HWND handle);
    void ContextMenu(HWND list, LPARAM at);

    WindowModel& model_;
    HWND window_ = nullptr;
    int dpi_ = 96;
    // What the layout is drawn at: dpi_, or less where the window would not fit the screen's
    // work area.
    int layoutDpi_ = 96;
    bool fixedDpi_ = false;
    HFONT font_ = nullptr;
    HFONT linkFont_ = nullptr;
    std::vector<Item> items_;                 // in creation order
    std::map<std::string, std::size_t> byName_;
    bool writing_ = false;  // the view is writing a control: its notifications are ours
    FocusHold<HWND> focusHold_;
    std::unique_ptr<ShellSignals> shell_;
    std::u16string noticePath_;  // what the last notice's balloon leads to
    UINT taskbarButtonCreated_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
};

}  // namespace quarvel
