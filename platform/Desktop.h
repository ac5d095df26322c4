#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/WindowModel.h"

// What the core asks of the GUI: the Qt front end (platform/qt) and the Win32 one
// (platform/win32's Win32Desktop) implement it; tests use a scripted fake.
namespace quarvel {

enum class MessageIcon { Error, Information };

class Desktop {
  public:
    virtual ~Desktop() = default;

    // A modal box with one OK button.
    virtual void ShowMessage(MessageIcon icon, const std::u16string& text) = 0;
    // The file-open dialog described by the dialog control; the chosen full path or nothing.
    virtual std::optional<std::u16string> ChooseFile(const Control& dialog) = 0;
    // The folder-browse dialog; the chosen folder or nothing.
    virtual std::optional<std::u16string> ChooseFolder(const std::u16string& prompt,
                                                       const std::u16string& startFolder) = 0;
    // Handles every event already queued, then returns.
    virtual void ProcessMessages() = 0;
    virtual void OpenUrl(const std::u16string& url) = 0;

    // The poll timer: while enabled, onTick runs every intervalMs.
    virtual void SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) = 0;
    // Calls onReady from the event loop whenever fd is readable, until Unwatch.
    virtual void Watch(int fd, std::function<void()> onReady) = 0;
    virtual void Unwatch(int fd) = 0;
    // Runs a function from the event loop after delayMs (0: as soon as the loop is idle).
    virtual void Post(int delayMs, std::function<void()> function) = 0;
};

}  // namespace quarvel
