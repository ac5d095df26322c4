#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/Desktop.h"
#include "port/System.h"
#include "tool/JobState.h"
#include "tool/OutputPump.h"

namespace quarvel {

// One run of the tool at a time: its pipe and process (kept in the job's fields, where the
// window reads them), its output taken off the pipe as it comes, the watch on its exit, and its
// stop with the state saved. What the event loop calls later for a run goes through
// ForThisRun, so that a late callback of an old run, or one that outlives the window, does
// nothing.
class ToolRun {
  public:
    ToolRun(System& system, EventLoop& loop, JobState& job);
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Makes callbacks of every earlier run do nothing; for after Release.
    void Begin();
    // Starts the tool on a new pipe, stdout and stderr joined; false when the pipe or the
    // process cannot be made. onPipeEnd runs from the event loop once the pipe has ended.
    bool Start(const std::vector<std::u16string>& arguments, bool lineByLine,
               std::function<void()> onPipeEnd);
    // About how many bytes the started tool will write (see OutputPump::Expect).
    void ExpectOutput(std::size_t bytes) { pump_.Expect(bytes); }
    // What the tool has written since the last drain, Job.ChunkSize bytes a read; never waits.
    std::u16string Drain();
    // The same, after what text holds.
    void DrainOnto(std::u16string& text);
    // The pipe has ended and all of it has been drained.
    bool OutputEnded() const { return pump_.Ended(); }
    // Reads the tool's exit code into Job.ToolExitCode (kept as it was when it cannot be
    // read) and returns it.
    uint32_t ReadExitCode();
    // onExit runs from the event loop once this run's tool has exited; false when the system
    // cannot say when.
    bool WhenExited(std::function<void()> onExit);
    bool WatchingExit() const { return exitWatchFd_ >= 0; }
    // Asks the tool to stop with its state saved and returns at once; its output is emptied
    // but kept no longer. onEnded runs once it has ended (killed when past the grace time).
    void Stop(std::function<void()> onEnded);
    // Closes the pipe, ends a tool still running (blocking up to the grace time) and forgets
    // it. Two calls act like one.
    void Release();

    // The callback, made to do nothing once another run has begun or this object is gone.
    std::function<void()> ForThisRun(std::function<void()> callback) const;
    // The callback, made to do nothing once this object is gone.
    std::function<void()> WhileAlive(std::function<void()> callback) const;

  private:
    void ForgetExitWatch();

    System& system_;
    EventLoop& loop_;
    JobState& job_;
    OutputPump pump_;
    // Counts the runs; callbacks hold it weakly.
    std::shared_ptr<uint64_t> serial_ = std::make_shared<uint64_t>(0);
    int exitWatchFd_ = -1;  // the tool's exit descriptor while watched
};

}  // namespace quarvel
