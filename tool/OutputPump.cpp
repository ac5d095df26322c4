#include "tool/OutputPump.h"

#include <algorithm>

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
    pending_.clear();
    pending_.shrink_to_fit();
    decoder_.reset();
    onEnd_ = nullptr;
}

void OutputPump::Discard() {
    discarding_ = true;
    onEnd_ = nullptr;
    pending_.clear();
    if (!ended_) Watch();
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
    char buffer[64 * 1024];
    std::size_t taken = 0;
    while (taken < kPullLimit) {
        ReadResult r = system_.Read(fd_, buffer, sizeof buffer);
        if (r.ended) {
            MarkEnded();
            return;
        }
        if (r.bytes == 0) break;
        taken += r.bytes;
        if (!discarding_) pending_.append(buffer, r.bytes);
    }
    if (pending_.size() >= kPendingLimit) Unwatch();
}

std::u16string OutputPump::Drain(std::size_t chunkSize) {
    if (fd_ < 0 || !decoder_ || chunkSize == 0) return {};
    std::string bytes;
    if (pending_.size() > kDrainLimit) {
        bytes.assign(pending_, 0, kDrainLimit);
        pending_.erase(0, kDrainLimit);
    } else {
        bytes.swap(pending_);
    }

    // Then whatever the pipe holds now; nothing is read from a pipe that reports no bytes.
    if (!ended_ && bytes.size() < kDrainLimit && system_.BytesWaiting(fd_) != 0) {
        std::string chunk(chunkSize, '\0');
        while (bytes.size() < kDrainLimit) {
            // The last read of a drain takes only what still fits under the limit.
            const std::size_t want = std::min(chunkSize, kDrainLimit - bytes.size());
            ReadResult r = system_.Read(fd_, chunk.data(), want);
            bytes.append(chunk, 0, r.bytes);
            if (r.ended) {
                MarkEnded();
                break;
            }
            if (r.bytes < want) break;
        }
    }
    if (!ended_ && pending_.size() < kPendingLimit) Watch();
    return bytes.empty() ? std::u16string() : decoder_->Decode(bytes);
}

}  // namespace quarvel
