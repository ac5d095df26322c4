#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "port/Desktop.h"

namespace quarvel {

// Work too long for the window's thread (a torrent of a hundred thousand files read, listed and
// planned; as many files looked at on disk) runs on a thread of its own while the window goes on
// answering, and its result is taken back on the window's thread, where the job's state lives.
// The work is given what it needs by value and touches nothing else but the file system.
class AsideWork {
  public:
    explicit AsideWork(EventLoop& loop) : loop_(loop), alive_(std::make_shared<char>()) {}
    // Waits for work still running (std::async's futures do in their destructors): it may read
    // what the job's owner holds, such as the system.
    ~AsideWork() = default;
    AsideWork(const AsideWork&) = delete;
    AsideWork& operator=(const AsideWork&) = delete;

    // Runs work aside, then done with its result from the event loop. A later Start or a Drop
    // before that means the result is never delivered.
    template <class Work, class Done>
    void Start(Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        auto result = std::make_shared<std::optional<Result>>();
        const uint64_t ticket = ++ticket_;
        pending_ = ticket;
        running_.emplace(ticket, std::async(std::launch::async,
                                            [work = std::move(work), result]() mutable {
                                                result->emplace(work());
                                            }));
        Poll(ticket, [this, ticket, result, done = std::move(done)]() mutable {
            if (pending_ != ticket) return;
            pending_ = 0;
            done(std::move(**result));
        });
    }
    // The result of the work in hand is not wanted any more.
    void Drop() { pending_ = 0; }
    // Until the work started has run, delivered or not.
    void Wait() {
        for (auto& [ticket, running] : running_) running.wait();
    }
    // Whether a result is still to come.
    bool Busy() const { return pending_ != 0; }

  private:
    // Often enough that a result waits no longer than a frame; a timer can fire no sooner on
    // Windows.
    static constexpr int kPollMs = 10;

    template <class Deliver>
    void Poll(uint64_t ticket, Deliver deliver) {
        loop_.Post(kPollMs, [this, alive = std::weak_ptr<char>(alive_), ticket,
                             deliver = std::move(deliver)]() mutable {
            if (alive.expired()) return;
            auto it = running_.find(ticket);
            if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                Poll(ticket, std::move(deliver));
                return;
            }
            std::future<void> finished = std::move(it->second);
            running_.erase(it);
            finished.get();  // what the work threw, thrown here as it would have been in place
            deliver();
        });
    }

    EventLoop& loop_;
    std::shared_ptr<char> alive_;  // the posted polls hold it weakly
    std::map<uint64_t, std::future<void>> running_;
    uint64_t ticket_ = 0;
    uint64_t pending_ = 0;  // the work whose result is wanted
};

}  // namespace quarvel
