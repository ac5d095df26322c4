#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/System.h"

namespace quarvel {

// The system on Windows. Handles travel through the core's int fields: Windows keeps only the
// low 32 bits of a kernel handle significant (a value sign-extends back to the handle), and
// -1 is INVALID_HANDLE_VALUE, the core's "none".
//
// - The pipe is a named pipe whose read end is ours alone and overlapped: a read is always
//   outstanding, so the tool never waits on a full pipe, and its event tells the event loop
//   that bytes have come. Reading takes what that read brought and starts the next one.
// - The tool gets exactly two handles, the pipe's write end and the null device (an explicit
//   handle list), runs without a window, and belongs to a job that ends it when the program
//   ends, however it ends.
// - A download run's tool watches a stand-in process (aria2's --stop-with-process): ending the
//   stand-in asks the tool to stop, and it saves its control file before it exits. A tool
//   without one (a listing) is terminated.
// - Names fold as the file systems fold them, by the system's own upper-case table; made, the
//   system makes that the plans' default fold.
class Win32System : public System {
  public:
    Win32System();
    ~Win32System() override;
    Win32System(const Win32System&) = delete;
    Win32System& operator=(const Win32System&) = delete;

    uint32_t StopWatchProcessId() override;
    void DropStopWatch() override;
    std::u16string ExecutableFolder() override;
    bool FileExists(const std::u16string& path) override;
    bool DirectoryExists(const std::u16string& path) override;
    bool CreateDirectory(const std::u16string& path, std::u16string* why = nullptr) override;
    std::u16string AbsolutePath(const std::u16string& path) override;
    std::vector<std::u16string> FilesEndingWith(const std::u16string& folder,
                                                const std::u16string& suffix,
                                                std::size_t limit) override;
    std::u16string ToolStateFolder() override;
    bool ReadFileStart(const std::u16string& path, std::size_t limit, std::string& bytes) override;
    bool RemoveFile(const std::u16string& path) override;
    bool RenameFile(const std::u16string& from, const std::u16string& to) override;
    bool RemoveEmptyFolder(const std::u16string& path) override;
    int64_t FileLength(const std::u16string& path) override;
    int64_t FileWritten(const std::u16string& path) override;
    std::u16string CanonicalPath(const std::u16string& path) override;
    std::u16string FolderIdentity(const std::u16string& path) override;
    std::size_t LongestPath() override;
    const NameFold* FolderNameFold(const std::u16string& folder) override;
    WriteResult WriteNewFile(const std::u16string& path, std::string_view bytes) override;
    std::u16string DownloadFolder() override;
    std::u16string MakePrivateFolder() override;
    std::uintptr_t AcquireNamedLock(const std::u16string& name) override;
    void ReleaseNamedLock(std::uintptr_t lock) override;

    bool CreatePipe(int& readEnd, int& writeEnd) override;
    ProcessHandle StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                               bool lineByLine) override;
    int ReadyHandle(int readEnd) override;
    std::ptrdiff_t BytesWaiting(int fd) override;
    ReadResult Read(int fd, char* buffer, std::size_t size) override;
    void Close(int fd) override;

    bool ExitCode(ProcessHandle process, uint32_t& code) override;
    void RequestStop(ProcessHandle process) override;
    void FinishProcess(ProcessHandle process) override;
    int ExitDescriptor(ProcessHandle process) override;
    void CloseProcess(ProcessHandle process) override;

    std::unique_ptr<TextDecoder> NewDecoder() override;

    // The process id of a live tool, for tests; 0 when unknown.
    DWORD ProcessId(ProcessHandle process) const;

    // Bytes the pipe holds for the tool before a write waits.
    static constexpr DWORD kPipeBytes = 1 << 20;

  private:
    // Our end of a pipe: the read in flight and what it brought that is not taken yet.
    struct PipeEnd {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED overlapped{};
        std::vector<char> buffer;
        std::size_t filled = 0;  // bytes of buffer brought by finished reads
        std::size_t taken = 0;   // of those, already handed out
        bool pending = false;    // a read is in flight
        bool ended = false;
    };
    // For a download run: the stand-in the tool watches, and a guard (a copy of this program)
    // that ends the tool should the program die and the tool not stop within its grace time.
    struct Helpers {
        HANDLE stopWatch = nullptr;
        HANDLE guard = nullptr;
        HANDLE guardQuit = nullptr;  // set: the run is over, the guard leaves at once
    };
    struct Child {
        HANDLE process = nullptr;
        DWORD id = 0;
        Helpers helpers;
        bool stopRequested = false;
        std::chrono::steady_clock::time_point stopDeadline;
    };

    void StartRead(PipeEnd& end);
    void Settle(PipeEnd& end);
    PipeEnd* FindPipe(int fd);
    Child* Find(ProcessHandle process);
    HANDLE Job();
    HANDLE StandInJob();
    void StartGuard(Helpers& helpers);
    // Ends what a download run started beside its tool; the stand-in's handle stays open.
    void EndHelpers(Helpers& helpers);
    void ForgetHelpers(Helpers& helpers);

    std::map<int, std::unique_ptr<PipeEnd>> pipes_;
    std::map<ProcessHandle, Child> children_;
    // The stand-in is made aside (StopWatchProcessId) while the window's thread may start or
    // stop other runs: what both reach is held under these.
    std::mutex jobsMutex_;
    HANDLE job_ = nullptr;         // the tools: they end when the last handle to it closes
    HANDLE standInJob_ = nullptr;  // the stand-ins: they end the moment the program does
    std::mutex pendingMutex_;
    Helpers pending_;  // made for the next tool started
};

inline HANDLE ToHandle(int value) {
    return LongToHandle(value);
}
inline int FromHandle(HANDLE handle) {
    return static_cast<int>(HandleToLong(handle));
}

}  // namespace quarvel
