#include "platform/qt/QtDesktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QUrl>

namespace quarvel {

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
    return text.toStdU16String();
}

QtDesktop::QtDesktop(QObject* parent) : QObject(parent) {
    // Connected once for the object's life; SetTimer just swaps the function that this looks up on
    // each tick.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (auto tick = onTick_) tick();  // a copy: the tick may turn the timer off
    });
}

QtDesktop::~QtDesktop() {
    // The notifiers are created without a parent, so the map owns them and they are deleted here.
    for (auto& [fd, notifier] : notifiers_) delete notifier;
}

QMessageBox::Icon QtDesktop::BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

void QtDesktop::ShowMessage(MessageIcon icon, const std::u16string& text) {
    QMessageBox box(BoxIcon(icon), QCoreApplication::applicationName(), ToQString(text),
                    QMessageBox::Ok, window_);
    box.exec();
}

QString QtDesktop::QtFilter(const std::u16string& filter) {
    // "Video|*.avi;*.mkv|All files|*.*" splits into four parts and becomes "Video (*.avi
    // *.mkv);;All files (*.*)". The loop takes whole pairs, so a last description without a
    // pattern is dropped.
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the brackets; a description that shows them already serves.
        entries << (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

QString QtDesktop::StartFolder(const QString& folder) {
    // An empty result tells the caller to leave the dialog's own starting folder alone.
    if (folder.isEmpty()) return {};
    QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // A folder that is not there yet (a proposed output folder): its nearest existing parent.
    while (!info.isDir()) {
        // One level up each turn: with only /home/u there, /home/u/out/new takes two turns. A root
        // is its own parent, and the next test ends the loop there if even that is missing.
        QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) return {};
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

std::optional<std::u16string> QtDesktop::ChooseFile(const FileDialog& dialog) {
    QFileDialog fileDialog(window_);
    fileDialog.setFileMode(QFileDialog::ExistingFile);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilter(QtFilter(dialog.filter));
    fileDialog.setDefaultSuffix(ToQString(dialog.defaultExt));
    // In the folder of the torrent last chosen in this window.
    if (!dialog.fileName.empty()) {
        QString start = StartFolder(QFileInfo(ToQString(dialog.fileName)).absolutePath());
        if (!start.isEmpty()) fileDialog.setDirectory(start);
    }
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FromQString(QDir::toNativeSeparators(fileDialog.selectedFiles().first()));
}

std::optional<std::u16string> QtDesktop::ChooseFolder(const std::u16string& prompt,
                                                      const std::u16string& startFolder) {
    // Qt's own dialog: it has the button for a new folder and accepts only directories.
    QFileDialog folderDialog(window_, ToQString(prompt));
    folderDialog.setFileMode(QFileDialog::Directory);
    folderDialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    folderDialog.setWindowModality(Qt::ApplicationModal);
    folderDialog.setLabelText(QFileDialog::LookIn, ToQString(prompt));
    QString start = StartFolder(ToQString(startFolder));
    if (!start.isEmpty()) folderDialog.setDirectory(start);
    if (folderDialog.exec() != QDialog::Accepted || folderDialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FromQString(QDir::toNativeSeparators(folderDialog.selectedFiles().first()));
}

void QtDesktop::ProcessMessages() {
    // Handlers run inside this call, the timer's tick and posted functions among them, so a caller
    // must be ready for its state to change before it returns.
    QCoreApplication::processEvents();
}

void QtDesktop::OpenUrl(const std::u16string& url) {
    QDesktopServices::openUrl(QUrl(ToQString(url)));
}

void QtDesktop::SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) {
    // Replaced before the timer starts, so no tick of the new run can reach the old function.
    // Starting a running timer begins its interval afresh.
    onTick_ = std::move(onTick);
    if (enabled) {
        timer_.start(intervalMs);
    } else {
        timer_.stop();
    }
}

void QtDesktop::Watch(int fd, std::function<void()> onReady) {
    // One notifier per descriptor: a second Watch replaces the first.
    Unwatch(fd);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, [onReady = std::move(onReady)] {
        auto call = onReady;  // the callback may unwatch, which deletes this connection
        call();
    });
    notifiers_[fd] = notifier;
}

void QtDesktop::Unwatch(int fd) {
    auto it = notifiers_.find(fd);
    if (it == notifiers_.end()) return;
    // Deletion waits for the event loop, so the notifier is silenced first and cannot fire for a
    // descriptor that the caller closes after this.
    it->second->setEnabled(false);
    it->second->disconnect();
    it->second->deleteLater();  // it may be the one whose signal is running now
    notifiers_.erase(it);
}

void QtDesktop::Post(int delayMs, std::function<void()> function) {
    // With this object as the context, a call still waiting when the desktop is destroyed is
    // dropped. A delay of 0 also goes through the event loop, after the present handler.
    QTimer::singleShot(delayMs, this, [function = std::move(function)] { function(); });
}

}  // namespace quarvel
