#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string_view>

#include "port/System.h"

namespace quarvel {

// The Linux system: processes through posix_spawn, pipes, files, locale text.
class PosixSystem : public System {
  public:
    PosixSystem();
    ~PosixSystem() override;

    uint32_t StopWatchProcessId() override;
    void DropStopWatch() override {}  // the program's own id: nothing was made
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
    std::size_t LongestPath() override { return 4095; }  // PATH_MAX less its terminating zero
    const NameFold* FolderNameFold(const std::u16string& folder) override;
    WriteResult WriteNewFile(const std::u16string& path, std::string_view bytes) override;
    std::u16string DownloadFolder() override;
    std::u16string MakePrivateFolder() override;
    std::uintptr_t AcquireNamedLock(const std::u16string& name) override;
    void ReleaseNamedLock(std::uintptr_t lock) override;

    bool CreatePipe(int& readEnd, int& writeEnd) override;
    ProcessHandle StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                               bool lineByLine) override;
    int ReadyHandle(int readEnd) override { return readEnd; }
    std::ptrdiff_t BytesWaiting(int fd) override;
    ReadResult Read(int fd, char* buffer, std::size_t size) override;
    void Close(int fd) override;

    bool ExitCode(ProcessHandle process, uint32_t& code) override;
    void RequestStop(ProcessHandle process) override;
    void FinishProcess(ProcessHandle process) override;
    int ExitDescriptor(ProcessHandle process) override;
    void CloseProcess(ProcessHandle process) override;

    std::unique_ptr<TextDecoder> NewDecoder() override;

    // The pid of a live child, for tests that look at it in /proc; 0 when reaped or unknown.
    pid_t ProcessId(ProcessHandle process) const;

    // The pipe size asked for, so that a tool writing fast fills it less often.
    static constexpr int kPipeBytes = 1 << 20;
    // The C library's stream buffering is set from the environment by this preload (coreutils'
    // stdbuf); a program that writes its stdout through stdio then flushes it line by line.
    static constexpr const char* kLineBufferLibrary = "/usr/libexec/coreutils/libstdbuf.so";

  private:
    struct Child {
        pid_t pid = 0;
        int exitFd = -1;  // pidfd
        bool reaped = false;
        uint32_t exitCode = 0;
        bool stopRequested = false;
        std::chrono::steady_clock::time_point stopDeadline;
    };

    Child* Find(ProcessHandle process);
    bool Reap(Child& child, bool wait);

    std::map<ProcessHandle, Child> children_;
    ProcessHandle nextHandle_ = 1;
};

// The download folder named by the text of user-dirs.dirs (XDG_DOWNLOAD_DIR), or the home
// folder's Downloads where it names none.
std::u16string DownloadFolderFrom(std::string_view userDirs, std::string_view home);

// Converts a path or argument to the bytes the system takes.
std::string NativeText(const std::u16string& text);

}  // namespace quarvel
