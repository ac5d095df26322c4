#include "tool/ToolRun.h"

#include <utility>

namespace quarvel {

ToolRun::ToolRun(System& system, EventLoop& loop, JobState& job)
    : system_(system), loop_(loop), job_(job), pump_(system, loop) {}

ToolRun::~ToolRun() {
    ++*serial_;
    ForgetExitWatch();
}

void ToolRun::Begin() {
    ++*serial_;
}

bool ToolRun::Start(const std::vector<std::u16string>& arguments, bool lineByLine,
                    std::function<void()> onPipeEnd) {
    if (!system_.CreatePipe(job_.PipeRead, job_.PipeWrite)) job_.PipeRead = job_.PipeWrite = -1;
    // Asked even without a pipe, when it cannot start: what the system made ready for this
    // tool (a stand-in it watches) goes with the start that failed.
    job_.ToolProcess = system_.StartProcess(arguments, job_.PipeWrite, lineByLine);
    const bool started = job_.ToolProcess != 0;
    // Our copy of the write end goes at once, so the pipe ends when the tool has ended.
    if (job_.PipeWrite != -1) system_.Close(job_.PipeWrite);
    job_.PipeWrite = -1;
    if (started) pump_.Start(job_.PipeRead, ForThisRun(std::move(onPipeEnd)));
    return started;
}

void ToolRun::DrainOnto(std::u16string& text) {
    if (job_.PipeRead != -1) pump_.DrainOnto(static_cast<std::size_t>(job_.ChunkSize), text);
}

std::u16string ToolRun::Drain() {
    std::u16string text;
    DrainOnto(text);
    return text;
}

uint32_t ToolRun::ReadExitCode() {
    uint32_t code = 0;
    // When there is no process or its code cannot be read, the last known code is returned.
    if (job_.ToolProcess != 0 && system_.ExitCode(job_.ToolProcess, code)) job_.ToolExitCode = code;
    return job_.ToolExitCode;
}

bool ToolRun::WhenExited(std::function<void()> onExit) {
    ForgetExitWatch();
    const ProcessHandle process = job_.ToolProcess;
    const int fd = system_.ExitDescriptor(process);
    if (fd < 0) return false;
    exitWatchFd_ = fd;
    loop_.Watch(fd, ForThisRun([this, process, onExit = std::move(onExit)] {
                    ForgetExitWatch();
                    if (job_.ToolProcess == process) onExit();
                }));
    return true;
}

void ToolRun::Stop(std::function<void()> onEnded) {
    ForgetExitWatch();
    const ProcessHandle process = job_.ToolProcess;
    system_.RequestStop(process);
    // Never blocked on a full pipe while it saves its state.
    pump_.Discard();
    auto ended = [this, process, onEnded] {
        uint32_t code = 0;
        system_.ExitCode(process, code);  // reaps it
        onEnded();
    };
    if (!WhenExited(ended)) {
        onEnded();
        return;
    }
    loop_.Post(kStopGraceMs + 50, ForThisRun([this, process, onEnded] {
                   if (job_.ToolProcess != process) return;
                   ForgetExitWatch();
                   system_.FinishProcess(process);  // past its grace time: killed now
                   onEnded();
               }));
}

void ToolRun::Release() {
    // The pump lets go of the descriptor while it is still open. A second Release finds the
    // cleared values and does nothing.
    pump_.Stop();
    if (job_.PipeRead != -1) system_.Close(job_.PipeRead);
    if (job_.PipeWrite != -1) system_.Close(job_.PipeWrite);
    if (job_.ToolProcess != 0) {
        uint32_t code = 0;
        if (system_.ExitCode(job_.ToolProcess, code)) job_.ToolExitCode = code;
        // The tool is asked to stop and given a bounded time to save its state; only then is
        // it killed. It has always ended when this returns.
        if (job_.ToolExitCode == kStillActive) system_.FinishProcess(job_.ToolProcess);
        ForgetExitWatch();
        system_.CloseProcess(job_.ToolProcess);
    }
    job_.ToolProcess = 0;
    job_.PipeRead = -1;
    job_.PipeWrite = -1;
}

std::function<void()> ToolRun::ForThisRun(std::function<void()> callback) const {
    std::weak_ptr<uint64_t> serial = serial_;
    const uint64_t run = *serial_;
    return [serial, run, callback = std::move(callback)] {
        auto live = serial.lock();
        // A callback made in run 5 is dropped once Begin has made it 6, and also when the ToolRun
        // is gone and the counter with it.
        if (live && *live == run) callback();
    };
}

// Unlike ForThisRun, the callback outlives a new Begin; only the end of the ToolRun silences it.
std::function<void()> ToolRun::WhileAlive(std::function<void()> callback) const {
    std::weak_ptr<uint64_t> serial = serial_;
    return [serial, callback = std::move(callback)] {
        if (serial.lock()) callback();
    };
}

void ToolRun::ForgetExitWatch() {
    if (exitWatchFd_ < 0) return;
    loop_.Unwatch(exitWatchFd_);
    exitWatchFd_ = -1;
}

}  // namespace quarvel
