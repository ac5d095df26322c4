#include "tool/OutputPump.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace quarvel {

void OutputPump::Start(int fd, std::function<void()> onEnd) {
    Stop();
    fd_ = fd;
    onEnd_ = std::move(onEnd);
    decoder_ = system_.NewDecoder();
    Watch();
}

void OutputPump::Stop() {
    Unwatch();
    fd_ = -1;
    ended_ = false;
    discarding_ = false;
    expected_ = 0;
    Forget();
    held_.reset();
    capacity_ = 0;
    decoder_.reset();
    onEnd_ = nullptr;
}

void OutputPump::Discard() {
    discarding_ = true;
    onEnd_ = nullptr;
    expected_ = 0;
    Forget();
    if (!ended_) Watch();
}

void OutputPump::Forget() {
    begin_ = end_ = 0;
    // A listing's buffer is megabytes; a download's readouts need little. The room a run
    // expects is kept for it.
    constexpr std::size_t kKept = 1u << 20;
    if (capacity_ > std::max(kKept, expected_)) {
        held_.reset();
        capacity_ = 0;
    }
}

void OutputPump::Expect(std::size_t bytes) {
    expected_ = std::min(bytes, kPendingLimit + kPullLimit);
    if (expected_ > capacity_ - end_) Room(expected_);
}

char* OutputPump::Room(std::size_t want) {
    if (capacity_ - end_ < want && begin_ > 0) {
        std::memmove(held_.get(), held_.get() + begin_, Pending());
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < want) {
        const std::size_t capacity = std::max({2 * capacity_, end_ + want, std::size_t{64} << 10});
        // realloc: a large buffer grows by remapping its pages, its bytes not copied.
        char* grown = static_cast<char*>(std::realloc(held_.get(), capacity));
        if (!grown) throw std::bad_alloc();
        (void)held_.release();
        held_.reset(grown);
        capacity_ = capacity;
    }
    return held_.get() + end_;
}

void OutputPump::Free::operator()(char* bytes) const {
    std::free(bytes);
}

void OutputPump::Watch() {
    if (watching_ || fd_ < 0) return;
    watching_ = true;
    loop_.Watch(system_.ReadyHandle(fd_), [this] { Pull(); });
}

void OutputPump::Unwatch() {
    if (!watching_) return;
    watching_ = false;
    loop_.Unwatch(system_.ReadyHandle(fd_));
}

void OutputPump::MarkEnded() {
    ended_ = true;
    Unwatch();
    if (onEnd_) loop_.Post(0, onEnd_);
}

void OutputPump::Pull() {
    if (fd_ < 0 || ended_) return;
    constexpr std::size_t kRead = 64 * 1024;
    char discarded[kRead];
    std::size_t taken = 0;
    while (taken < kPullLimit) {
        ReadResult r = system_.Read(fd_, discarding_ ? discarded : Room(kRead), kRead);
        if (r.ended) {
            MarkEnded();
            return;
        }
        if (r.bytes == 0) break;
        taken += r.bytes;
        if (!discarding_) end_ += r.bytes;
    }
    if (Pending() >= kPendingLimit) Unwatch();
}

void OutputPump::DrainOnto(std::size_t chunkSize, std::u16string& text) {
    if (fd_ < 0 || !decoder_ || chunkSize == 0) return;
    std::size_t take = std::min(Pending(), kDrainLimit);

    // Then whatever the pipe holds now, after the held bytes; nothing is read from a pipe that
    // reports no bytes.
    if (!ended_ && take < kDrainLimit && system_.BytesWaiting(fd_) != 0) {
        while (take < kDrainLimit) {
            // The last read of a drain takes only what still fits under the limit.
            const std::size_t want = std::min(chunkSize, kDrainLimit - take);
            ReadResult r = system_.Read(fd_, Room(want), want);
            end_ += r.bytes;
            take += r.bytes;
            if (r.ended) {
                MarkEnded();
                break;
            }
            if (r.bytes < want) break;
        }
    }
    const std::string_view bytes(held_.get() + begin_, take);
    if (!bytes.empty()) decoder_->Append(bytes, text);
    begin_ += take;
    if (begin_ == end_) Forget();
    if (!ended_ && Pending() < kPendingLimit) Watch();
}

}  // namespace quarvel
