#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quarvel {

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Quarvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quarvel"));
    // Built in, so the build folder's program has it as the installed one does.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quarvel.svg")));
}

namespace {

// Waits for the window's first exposure (the window manager has mapped and placed it), then
// runs the action once, from the event loop.
class FirstExposure : public QObject {
  public:
    FirstExposure(QWindow* window, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
        // A platform that never exposes the window (none known) still gets the action.
        QTimer::singleShot(2000, this, [this] { Run(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { Run(); });
        return false;
    }

  private:
    void Run() {
        if (!then_) return;
        auto then = std::move(then_);
        then_ = nullptr;
        deleteLater();
        then();
    }

    std::function<void()> then_;
};

}  // namespace

void WhenOnScreen(QWidget& window, std::function<void()> then) {
    window.winId();  // the native window, made now if it is not yet
    new FirstExposure(window.windowHandle(), std::move(then));
}

}  // namespace quarvel
