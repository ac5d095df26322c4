#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>

#include "port/Desktop.h"

class QSocketNotifier;

namespace quarvel {

// The desktop through Qt: modal boxes and dialogs, the event loop, the poll timer, watches.
class QtDesktop : public QObject, public Desktop {
  public:
    explicit QtDesktop(QObject* parent = nullptr);
    ~QtDesktop() override;

    // The window that owns the dialogs and message boxes.
    void SetWindow(QWidget* window) { window_ = window; }

    void ShowMessage(MessageIcon icon, const std::u16string& text) override;
    std::optional<std::u16string> ChooseFile(const FileDialog& dialog) override;
    std::optional<std::u16string> ChooseFolder(const std::u16string& prompt,
                                               const std::u16string& startFolder) override;
    void ProcessMessages() override;
    void OpenUrl(const std::u16string& url) override;
    void SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) override;
    void Watch(int fd, std::function<void()> onReady) override;
    void Unwatch(int fd) override;
    void Post(int delayMs, std::function<void()> function) override;

    // The box's icon for the core's kind of message.
    static QMessageBox::Icon BoxIcon(MessageIcon icon);

    // Where a dialog given this folder starts: the folder, or its nearest existing parent;
    // empty when there is none.
    static QString StartFolder(const QString& folder);

    // The filter of a file dialog as Qt writes it, from "description|pattern" pairs.
    static QString QtFilter(const std::u16string& filter);

  protected:
    QPointer<QWidget> window_;

  private:
    QTimer timer_;
    std::function<void()> onTick_;
    std::map<int, QSocketNotifier*> notifiers_;
};

QString ToQString(std::u16string_view text);
std::u16string FromQString(const QString& text);

}  // namespace quarvel
