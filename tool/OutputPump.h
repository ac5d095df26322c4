#pragma once

#include <functional>
#include <memory>
#include <string>

#include "port/Desktop.h"
#include "port/System.h"

namespace quarvel {

// Takes the tool's output off the pipe as it arrives, through the event loop, so the tool never
// waits on a full pipe between two ticks; a drain then hands over all of it at once.
class OutputPump {
  public:
    // One drain hands over at most this much, so a tool that writes without pause cannot hold
    // the window; the rest waits for the next drain.
    static constexpr std::size_t kDrainLimit = 4u << 20;
    // Bytes held for the next drain before the pump stops taking more (the tool then waits).
    static constexpr std::size_t kPendingLimit = 16u << 20;
    // Bytes taken in one turn of the event loop.
    static constexpr std::size_t kPullLimit = 256u << 10;

    OutputPump(System& system, EventLoop& loop) : system_(system), loop_(loop) {}
    ~OutputPump() { Stop(); }
    OutputPump(const OutputPump&) = delete;
    OutputPump& operator=(const OutputPump&) = delete;

    // Starts taking bytes off fd; onEnd runs from the event loop once the pipe has ended.
    void Start(int fd, std::function<void()> onEnd);
    // About how many bytes the tool will write (a listing's): room for them at once (up to what
    // is held at most), not grown towards them, each step a copy. Room never written costs no
    // memory.
    void Expect(std::size_t bytes);
    // Stops and forgets everything held.
    void Stop();
    // Goes on emptying the pipe but keeps nothing: for a tool that is being stopped, so that
    // it is never blocked on a full pipe while it saves its state.
    void Discard();

    // What the tool has written so far (up to kDrainLimit bytes), read chunkSize bytes at a
    // time, decoded after what text holds; never waits.
    void DrainOnto(std::size_t chunkSize, std::u16string& text);
    // The pipe has ended and everything has been handed over.
    bool Ended() const { return ended_ && Pending() == 0; }

  private:
    void Pull();
    void Watch();
    void Unwatch();
    void MarkEnded();
    std::size_t Pending() const { return end_ - begin_; }
    // Room for want more bytes after the held ones; the bytes may move.
    char* Room(std::size_t want);
    // Forgets the held bytes, giving back a large buffer.
    void Forget();

    System& system_;
    EventLoop& loop_;
    int fd_ = -1;
    bool watching_ = false;
    bool ended_ = false;
    bool discarding_ = false;
    // The bytes taken off the pipe and not handed over yet: held_[begin_, end_). The pipe is read
    // straight into it, and a drain decodes from it: a listing's megabytes are copied by no one.
    struct Free {
        void operator()(char* bytes) const;
    };
    std::unique_ptr<char, Free> held_;
    std::size_t capacity_ = 0, begin_ = 0, end_ = 0;
    std::size_t expected_ = 0;  // the room this run expects to need (Expect)
    std::unique_ptr<TextDecoder> decoder_;
    std::function<void()> onEnd_;
};

}  // namespace quarvel
