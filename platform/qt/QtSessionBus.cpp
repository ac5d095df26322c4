#include "platform/qt/QtSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quarvel {

void SendLauncherProgress(double progress, bool visible) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/quarvel"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    update << QStringLiteral("application://quarvel.desktop") << properties;
    bus.send(update);
}

void SendNotification(const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // App name, no notification replaced, icon, summary, body, no actions, no hints, the
    // server's own timeout. Sent without waiting: a missing server is only an error reply.
    notify << QStringLiteral("Quarvel") << 0u << QStringLiteral("quarvel")
           << QStringLiteral("Quarvel") << body << QStringList() << QVariantMap() << -1;
    bus.send(notify);
}

}  // namespace quarvel
