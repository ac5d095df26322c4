#pragma once

#include <QString>

// What the program tells the desktop over the session bus: the launcher's progress (the signal
// docks and task managers read, keyed by the desktop entry) and notifications. Without a bus,
// or without a notification server on it, nothing happens and nothing fails.
namespace quarvel {

void SendLauncherProgress(double progress, bool visible);
// With a path, the notice offers "Open Folder", also as its default action (a click on it),
// where the server supports actions: either shows the path in the file manager.
void SendNotification(const QString& body, const QString& path = QString());
// Shows a path in the file manager: its folder opened with it selected, through the file
// managers' org.freedesktop.FileManager1 service, else its folder opened as the desktop opens
// folders. The path itself is never opened: nothing downloaded is run.
void ShowInFileManager(const QString& path);

}  // namespace quarvel
