#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/JobDisplay.h"
#include "output/TextLines.h"

// The window as plain data: every control with what a front end needs to show it and what the
// logic reads and writes. Positions and sizes are design pixels at 120 DPI.
namespace quarvel {

enum class ControlKind { Label, GroupBox, Edit, Memo, Button, ProgressBar, Timer, OpenDialog };

// The two system colours a text control can have.
enum class ColorRole { Window, ButtonFace };

enum class Alignment { Left, Right };

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Control {
    std::string name;
    ControlKind kind = ControlKind::Label;
    std::string parent;  // empty: the window itself
    Bounds bounds;
    int tabOrder = -1;  // -1: takes no focus
    bool visible = true;
    bool enabled = true;
    bool readOnly = false;
    Alignment alignment = Alignment::Left;
    ColorRole color = ColorRole::Window;
    bool linkStyle = false;  // blue, underlined, hand cursor
    std::string labelFor;    // a label: the control it names, for keyboard and screen readers
    // A list whose menu leads to the download's folder (WindowModel::contentPath).
    bool offersOpenFolder = false;
    // A field in which Enter presses this button, as a dialog's default button (empty: none).
    std::string enterPresses;

    std::u16string caption;             // labels, buttons, group boxes
    std::u16string text;                // edits
    TextLines lines;                    // memos
    int selStart = 0;                   // memos: the caret
    int selLength = 0;
    int position = 0;  // progress bar
    int minimum = 0;
    int maximum = 100;
    int interval = 0;  // timer

    // File-open dialog.
    std::u16string defaultExt;
    std::u16string filter;
    std::u16string fileName;

    std::function<void()> onClick;  // bound by the form to its handler
};

enum class Change {
    Caption,
    Text,
    Lines,
    Selection,
    Enabled,
    Color,
    Position,
    RepaintNow,
    RepaintAll
};

class ModelObserver {
  public:
    virtual ~ModelObserver() = default;
    virtual void ControlChanged(const Control& control, Change change) = 0;
    // The window's title and taskbar progress.
    virtual void DisplayChanged(const JobDisplay&) {}
    // The window's cursor: busy while the window is at work and nothing can be done but wait.
    virtual void BusyChanged(bool) {}
    virtual void RunEnded(const RunNotice&) {}
};

// Holds the controls in creation order and tells the observer of every change.
class WindowModel {
  public:
    std::u16string caption;
    JobDisplay display;  // its caption is the window's title
    bool busy = false;
    // What of the download is on disk (its file, or the torrent's folder), which the window
    // offers to show in its folder (the Files list's menu); empty while there is none.
    std::u16string contentPath;
    int clientWidth = 0;
    int clientHeight = 0;

    Control& Add(Control control);
    Control& Get(const std::string& name);
    const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
    // The controls Tab moves through, in order: depth first, each parent's children by their
    // tab order, a group box standing for what it holds (the bar takes no focus).
    std::vector<Control*> TabOrder() const;

    void SetObserver(ModelObserver* observer) { observer_ = observer; }

    void SetCaption(Control& c, std::u16string caption);
    void SetText(Control& c, std::u16string text);
    void SetLines(Control& c, TextLines lines);
    void SetSelection(Control& c, int start, int length);
    void SetEnabled(Control& c, bool enabled);
    void SetColor(Control& c, ColorRole color);
    void SetPosition(Control& c, int position);  // kept within the control's range
    void RepaintNow(Control& c);
    void RepaintAll();
    void SetDisplay(JobDisplay display);
    void SetBusy(bool busy);
    void NoticeRunEnded(const RunNotice& notice);

  private:
    void Notify(const Control& c, Change change);

    std::vector<std::unique_ptr<Control>> controls_;
    std::map<std::string, Control*> byName_;
    ModelObserver* observer_ = nullptr;
};

// The scale a fixed window is drawn at: the screen's own (scale), made smaller only where the
// window with its frame would not fit the screen's work area, so that every control stays on
// the screen; the form is laid out in design units, so it scales as a whole. Sizes in pixels at
// the screen's scale; an area of 0 is unknown, and changes nothing.
double FittingScale(double scale, int designWidth, int designHeight, int frameWidth,
                    int frameHeight, int areaWidth, int areaHeight);

}  // namespace quarvel
