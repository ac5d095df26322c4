#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/FocusHold.h"
#include "app/WindowModel.h"

class QMimeData;

namespace quarvel {

// The main window made from the form definition: one widget per control, in creation order,
// placed and sized from design pixels (120 DPI) scaled to the screen's density. It shows every
// change of the model and hands clicks and typing back to it.
class QtFormView : public QWidget, public ModelObserver {
  public:
    // dpi 0: the screen's logical density.
    QtFormView(WindowModel& model, double dpi = 0);
    ~QtFormView() override;

    void ControlChanged(const Control& control, Change change) override;
    void DisplayChanged(const JobDisplay& display) override;
    void BusyChanged(bool busy) override;
    void RunEnded(const RunNotice& notice) override;

    QWidget* Widget(const std::string& name) const;
    double Scale() const { return scale_; }
    int Scaled(int designPixels) const;

    // Runs when the window is being closed, before it goes.
    std::function<void()> onClose;
    // A file dropped onto the window; says whether it was taken.
    std::function<bool(const std::u16string& path)> onDrop;
    // Text dropped onto the window or pasted into it (Ctrl+V where no field takes it); says
    // whether it was taken.
    std::function<bool(const std::u16string& text)> onText;
    // Whether a file (file) or a text dragged over the window would be taken now.
    std::function<bool(const std::u16string& what, bool file)> accepts;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void Create(Control& control);
    void Place(const Control& control, QWidget* widget);
    void ApplyText(const Control& control, QWidget* widget);
    void ApplyColor(const Control& control, QWidget* widget);
    void SetTabOrder();
    // The magnet link a drag carries, or nothing.
    std::optional<QString> DraggedLink(const QMimeData* mime) const;

    WindowModel& model_;
    double scale_ = 1.0;
    QFont font_;
    std::map<std::string, QWidget*> widgets_;
    FocusHold<QWidget*> focusHold_;
};

}  // namespace quarvel
