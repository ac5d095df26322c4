#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "port/Desktop.h"

namespace quarvel::testing {

// A Desktop for tests and benchmarks: dialogs answered from a script, message boxes recorded,
// and a small event loop with real timers, watches (descriptors on Linux, waitable handles on
// Windows) and posted calls.
class LoopDesktop : public Desktop {
  public:
    struct Message {
        MessageIcon icon;
        std::u16string text;
    };

    // Scripted answers, taken in order; an empty optional is a cancel.
    std::deque<std::optional<std::u16string>> fileAnswers;
    std::deque<std::optional<std::u16string>> folderAnswers;

    // What the program showed or asked.
    std::vector<Message> messages;
    std::vector<std::u16string> openedUrls;
    std::vector<std::pair<std::u16string, std::u16string>> folderRequests;  // prompt, start
    std::optional<FileDialog> lastFileDialog;

    // Runs inside a modal message box, as the user's actions there would.
    std::function<void()> whileMessageShown;
    // Runs inside every ProcessMessages call, before the queued events.
    std::function<void()> whileProcessingMessages;

    void ShowMessage(MessageIcon icon, const std::u16string& text) override;
    std::optional<std::u16string> ChooseFile(const FileDialog& dialog) override;
    std::optional<std::u16string> ChooseFolder(const std::u16string& prompt,
                                               const std::u16string& startFolder) override;
    void ProcessMessages() override;
    void OpenUrl(const std::u16string& url) override { openedUrls.push_back(url); }
    void SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) override;
    void Watch(int fd, std::function<void()> onReady) override;
    void Unwatch(int fd) override;
    void Post(int delayMs, std::function<void()> function) override;

    // Calls the tick handler by hand, as if the timer had fired.
    void Tick();
    // Runs the event loop until done() holds or the time is up; says whether done() held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Runs the event loop for a while.
    void RunFor(std::chrono::milliseconds time);
    // Whether the loop's timer ticks by itself; tests that call Tick() turn it off.
    bool automaticTicks = true;
    std::size_t WatchCount() const { return watches_.size(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Posted {
        Clock::time_point due;
        uint64_t order;
        std::function<void()> function;
    };

    // One turn: waits up to timeout for a descriptor, then runs what is ready and due.
    void Turn(std::chrono::milliseconds timeout);
    std::vector<int> WaitReady(int waitMs);

    bool timerEnabled_ = false;
    int timerInterval_ = 0;
    std::function<void()> onTick_;
    Clock::time_point nextTick_;
    std::map<int, std::function<void()>> watches_;
    std::vector<Posted> posted_;
    uint64_t postOrder_ = 0;
};

}  // namespace quarvel::testing
