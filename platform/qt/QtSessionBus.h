#pragma once

#include <QString>

// What the program tells the desktop over the session bus: the launcher's progress (the signal
// docks and task managers read, keyed by the desktop entry) and notifications. Without a bus,
// or without a notification server on it, nothing happens and nothing fails.
namespace quarvel {

void SendLauncherProgress(double progress, bool visible);
void SendNotification(const QString& body);

}  // namespace quarvel
