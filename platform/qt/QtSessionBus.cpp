/*
 * Speaks to the desktop over the D-Bus session bus: it broadcasts launcher progress, posts notices
 * and asks a file manager to show a path. A notice with a path is sent asynchronously, and the
 * server's reply carries the id under which NoticeActions remembers that path. A later
 * ActionInvoked signal with the id leads to ShowInFileManager; NotificationClosed drops the entry.
 * Replies and signals need Qt's event loop running.
 */
#include "platform/qt/QtSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace quarvel {

void SendLauncherProgress(double progress, bool visible) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/quarvel"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The fraction goes out unscaled and unclamped: in the launcher protocol 0.25 is a
    // quarter-full bar.
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    update << QStringLiteral("application://quarvel.desktop") << properties;
    bus.send(update);
}

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The paths of the notices still shown, by the server's id, and what a click on one does.
class NoticeActions : public QObject {
    Q_OBJECT
  public:
    // Made at the first notice that has a path and not deleted, so the reference a pending reply
    // holds stays good. Making it also subscribes to the server's signals.
    static NoticeActions& Instance() {
        static NoticeActions* actions = new NoticeActions;
        return *actions;
    }
    void Remember(uint id, const QString& path) { paths_.insert(id, path); }

  public slots:
    // Signals can concern other programs' notices too: value() gives an empty path for an id not
    // remembered here, and the click is ignored.
    void Invoked(uint id, const QString& key) {
        const QString path = paths_.value(id);
        if (!path.isEmpty() &&
            (key == QStringLiteral("default") || key == QStringLiteral("open-folder")))
            ShowInFileManager(path);
    }
    void Closed(uint id, uint) { paths_.remove(id); }

  private:
    NoticeActions() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The slot signatures must match the signals' D-Bus argument types, or the connection is
        // not made.
        bus.connect(kNotifications, kNotificationsPath, kNotifications,
                    QStringLiteral("ActionInvoked"), this, SLOT(Invoked(uint, QString)));
        bus.connect(kNotifications, kNotificationsPath, kNotifications,
                    QStringLiteral("NotificationClosed"), this, SLOT(Closed(uint, uint)));
    }
    QHash<uint, QString> paths_;
};

}  // namespace

void SendNotification(const QString& body, const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                         kNotifications, QStringLiteral("Notify"));
    // Servers without actions show the notice without them.
    QStringList actions;
    if (!path.isEmpty()) {
        actions << QStringLiteral("default") << QStringLiteral("Open Folder")
                << QStringLiteral("open-folder") << QStringLiteral("Open Folder");
    }
    // App name, no notification replaced, icon, summary, body, actions, no hints, the server's
    // own timeout. Never waited for: a missing server is only an error reply.
    notify << QStringLiteral("Quarvel") << 0u << QStringLiteral("quarvel")
           << QStringLiteral("Quarvel") << body << actions << QVariantMap() << -1;
    if (path.isEmpty()) {
        bus.send(notify);
        return;
    }
    // Fetched before the call goes out, so the subscriptions are requested before the server can
    // report a click on this notice.
    NoticeActions& known = NoticeActions::Instance();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), &known);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &known,
                     [path, &known](QDBusPendingCallWatcher* call) {
                         QDBusPendingReply<uint> reply = *call;
                         // An error reply holds no id, so there is nothing to remember.
                         if (reply.isValid()) known.Remember(reply.value(), path);
                         call->deleteLater();
                     });
}

void ShowInFileManager(const QString& path) {
    const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    // Either running now or startable by the bus on demand, in which case the call itself launches
    // it.
    if (names && (names->isServiceRegistered(fileManager).value() ||
                  names->activatableServiceNames().value().contains(fileManager))) {
        QDBusMessage show = QDBusMessage::createMethodCall(
            fileManager, QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
            QStringLiteral("ShowItems"));
        // ShowItems takes URIs, not plain paths, hence the encoding: a space goes as %20. The
        // empty string is the startup id.
        show << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        bus.send(show);
        return;
    }
    // absolutePath() drops the last component: for /data/film.iso the folder /data opens.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace quarvel

#include "QtSessionBus.moc"
