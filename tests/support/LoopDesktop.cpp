#include "support/LoopDesktop.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <algorithm>

namespace quarvel::testing {

void LoopDesktop::ShowMessage(MessageIcon icon, const std::u16string& text) {
    messages.push_back({icon, text});
    // The message is recorded first, so the hook already finds it in messages.
    if (auto hook = whileMessageShown) hook();
}

std::optional<std::u16string> LoopDesktop::ChooseFile(const FileDialog& dialog) {
    lastFileDialog = dialog;
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::u16string> LoopDesktop::ChooseFolder(const std::u16string& prompt,
                                                        const std::u16string& startFolder) {
    folderRequests.emplace_back(prompt, startFolder);
    if (folderAnswers.empty()) return std::nullopt;
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

void LoopDesktop::ProcessMessages() {
    // A copy, since the hook may replace itself while it runs.
    if (auto hook = whileProcessingMessages) hook();
    Turn(std::chrono::milliseconds(0));
}

void LoopDesktop::SetTimer(bool enabled, int intervalMs, std::function<void()> onTick) {
    timerEnabled_ = enabled;
    timerInterval_ = intervalMs;
    onTick_ = std::move(onTick);
    // Each call starts the interval anew, also when the timer was already running.
    nextTick_ = Clock::now() + std::chrono::milliseconds(intervalMs);
}

void LoopDesktop::Watch(int fd, std::function<void()> onReady) {
    watches_[fd] = std::move(onReady);
}

void LoopDesktop::Unwatch(int fd) {
    watches_.erase(fd);
}

void LoopDesktop::Post(int delayMs, std::function<void()> function) {
    posted_.push_back(
        {Clock::now() + std::chrono::milliseconds(delayMs), postOrder_++, std::move(function)});
}

void LoopDesktop::Tick() {
    if (timerEnabled_ && onTick_) {
        // A copy, since the tick may call SetTimer and so replace the function that is running.
        auto tick = onTick_;
        tick();
    }
}

// The watched handles that are ready after waiting up to waitMs: readable descriptors, or
// signalled Windows handles.
std::vector<int> LoopDesktop::WaitReady(int waitMs) {
    std::vector<int> ready;
#ifdef _WIN32
    std::vector<HANDLE> handles;
    std::vector<int> keys;
    for (const auto& [handle, callback] : watches_) {
        handles.push_back(LongToHandle(handle));
        keys.push_back(handle);
    }
    if (handles.empty()) {
        // WaitForMultipleObjects does not accept an empty list, so the time is slept instead.
        if (waitMs > 0) Sleep(static_cast<DWORD>(waitMs));
        return ready;
    }
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                     static_cast<DWORD>(waitMs));
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) {
        // That one, and any other that is signalled too.
        for (std::size_t i = r - WAIT_OBJECT_0; i < handles.size(); ++i) {
            if (WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) ready.push_back(keys[i]);
        }
    }
#else
    std::vector<pollfd> fds;
    for (const auto& [fd, callback] : watches_) fds.push_back({fd, POLLIN, 0});
    if (!fds.empty() || waitMs > 0) poll(fds.data(), fds.size(), waitMs);
    for (const auto& p : fds) {
        // When the writer of a pipe closes it, poll may report only POLLHUP; the callback must
        // still run to see the end.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(p.fd);
    }
#endif
    return ready;
}

void LoopDesktop::Turn(std::chrono::milliseconds timeout) {
    for (int handle : WaitReady(static_cast<int>(timeout.count()))) {
        auto it = watches_.find(handle);  // a callback before may have removed it
        if (it == watches_.end()) continue;
        // A copy, since the callback may unwatch its own handle, which destroys the stored
        // function.
        auto callback = it->second;
        callback();
    }

    auto now = Clock::now();
    // Due functions leave posted_ before the first one runs, as they may post more or turn the
    // loop again. What they post waits for a later turn.
    std::vector<Posted> due;
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = posted_.erase(it);
        } else {
            ++it;
        }
    }
    // Among due functions the order of posting decides, not the due time: one posted first with 20
    // ms runs before one posted second with 10 ms if both are due.
    std::sort(due.begin(), due.end(),
              [](const Posted& a, const Posted& b) { return a.order < b.order; });
    for (auto& p : due) p.function();

    if (automaticTicks && timerEnabled_ && Clock::now() >= nextTick_) {
        // Set before the tick, so a turn made inside it does not tick again until another interval
        // has passed. Missed ticks are not made up.
        nextTick_ = Clock::now() + std::chrono::milliseconds(timerInterval_);
        Tick();
    }
}

bool LoopDesktop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (!done()) {
        auto now = Clock::now();
        if (now >= end) return false;
        auto next = end;
        if (automaticTicks && timerEnabled_) next = std::min(next, nextTick_);
        for (const auto& p : posted_) next = std::min(next, p.due);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        // Waits for the nearest event: with a tick in 30 ms and a post in 10 ms, up to 10 ms.
        // Overdue events give 0, and the cap of 50 ms has done asked again even when nothing
        // happens in the loop.
        Turn(std::clamp(wait, std::chrono::milliseconds(0), std::chrono::milliseconds(50)));
    }
    return true;
}

void LoopDesktop::RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
}

}  // namespace quarvel::testing
