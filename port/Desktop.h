#pragma once

#include <functional>
#include <optional>
#include <string>

// What the core asks of the GUI: the Qt front end (platform/qt) and the Win32 one
// (platform/win32/window) implement it; tests use a scripted one with a real event loop.
namespace quarvel {

enum class MessageIcon { Error, Warning, Information };

// What the file-open dialog offers: one filter entry ("Description|pattern"), the extension a
// typed name without one gets, and the file chosen last (it opens in that file's folder).
struct FileDialog {
    std::u16string defaultExt;
    std::u16string filter;
    std::u16string fileName;
};

// The event loop the job's runs live in: what a tool's output and exit are waited on with, and
// later calls posted to.
class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Handles every event already queued, then returns.
    virtual void ProcessMessages() = 0;
    // Calls onReady from the event loop whenever fd is readable, until Unwatch.
    virtual void Watch(int fd, std::function<void()> onReady) = 0;
    virtual void Unwatch(int fd) = 0;
    // Runs a function from the event loop after delayMs (0: as soon as the loop is idle).
    virtual void Post(int delayMs, std::function<void()> function) = 0;
};

class Desktop : public EventLoop {
  public:
    // A modal box with one OK button.
    virtual void ShowMessage(MessageIcon icon, const std::u16string& text) = 0;
    // The file-open dialog; the chosen full path or nothing.
    virtual std::optional<std::u16string> ChooseFile(const FileDialog& dialog) = 0;
    // The folder-browse dialog; the chosen folder or nothing.
    virtual std::optional<std::u16string> ChooseFolder(const std::u16string& prompt,
                                                       const std::u16string& startFolder) = 0;
    virtual void OpenUrl(const std::u16string& url) = 0;
    // The poll timer: while enabled, onTick runs every intervalMs.
    virtual void SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) = 0;
};

}  // namespace quarvel
