#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/Process.h"
#include "port/TextDecoder.h"

// What the core asks of the operating system: platform/posix on Linux,
// platform/win32/system on Windows.
namespace quarvel {

// How a file system that folds letter case tells names apart: two names it holds as one file
// have one key. A '/'-joined path's key is its names' keys joined by '/': '/' keys as itself and
// nothing else keys as '/'.
class NameFold {
  public:
    virtual ~NameFold() = default;
    // Appends name's key to key.
    virtual void AppendKey(std::u16string_view name, std::u16string& key) const = 0;
};

struct ReadResult {
    std::size_t bytes = 0;
    bool ended = false;  // end of file or a failed read: nothing more will come
};

class System {
  public:
    virtual ~System() = default;

    // The id of the process that a download run's tool watches: the tool stops by itself, with
    // its state saved, once that process has ended. The program's own where the tool can also
    // be asked to stop by a signal; elsewhere a stand-in made for the next tool started, which
    // RequestStop ends (and which ends with the program, or with a start that fails). Safe to
    // call from aside work while the window's thread goes on with other calls.
    virtual uint32_t StopWatchProcessId() = 0;
    // The stand-in made for the next tool is not wanted: that download did not start.
    virtual void DropStopWatch() = 0;
    // The running program's folder, ending with a path delimiter.
    virtual std::u16string ExecutableFolder() = 0;
    virtual bool FileExists(const std::u16string& path) = 0;  // a file, not a directory
    // A regular file's length in bytes; -1 when there is no regular file there.
    virtual int64_t FileLength(const std::u16string& path) = 0;
    // When a regular file was last written, in nanoseconds of the system's file clock (only
    // compared with another such time); -1 when there is no regular file there.
    virtual int64_t FileWritten(const std::u16string& path) = 0;
    virtual bool DirectoryExists(const std::u16string& path) = 0;
    // Creates one folder (one level); when it cannot, the system's reason goes into why, in
    // the system's words ("Read-only file system").
    virtual bool CreateDirectory(const std::u16string& path, std::u16string* why = nullptr) = 0;
    // The path made absolute against the current folder; as given where it is already.
    // Nothing of it is resolved.
    virtual std::u16string AbsolutePath(const std::u16string& path) = 0;
    // The names of the regular files in a folder that end with suffix (letter case aside on
    // Windows), at most limit of them; none when the folder cannot be read.
    virtual std::vector<std::u16string> FilesEndingWith(const std::u16string& folder,
                                                        const std::u16string& suffix,
                                                        std::size_t limit) = 0;
    // Where the tool keeps what it learns between runs (the DHT's node table): the program's
    // own folder where it can be written there (a portable copy, an install for one user, a
    // build), else a folder of the program's own in the user's cache, made when missing.
    // Ends with a delimiter; empty when there is none.
    virtual std::u16string ToolStateFolder() = 0;
    // The first bytes of a file, up to limit; false when it cannot be opened or read.
    virtual bool ReadFileStart(const std::u16string& path, std::size_t limit,
                               std::string& bytes) = 0;
    virtual bool RemoveFile(const std::u16string& path) = 0;
    // Gives a file another name in its folder, replacing a file of that name; false when it
    // cannot.
    virtual bool RenameFile(const std::u16string& from, const std::u16string& to) = 0;
    virtual bool RemoveEmptyFolder(const std::u16string& path) = 0;
    // The one spelling of a path: its longest existing part resolved (links followed, "." and
    // ".." gone; on Windows also short names and the letter case as stored), the part that does
    // not exist yet appended as written. The path as given when nothing of it resolves.
    virtual std::u16string CanonicalPath(const std::u16string& path) = 0;
    // What names a folder itself, however it is reached (a link, a bind mount, another drive
    // letter for it): the longest existing part of its canonical path by the file system's
    // identity of it (device and inode; on Windows the volume serial number and file index),
    // the rest as written. The canonical path where no identity can be read.
    virtual std::u16string FolderIdentity(const std::u16string& path) = 0;
    // The longest whole path a file may have here, in NameLength's measure: 4,095 bytes on
    // Linux; on Windows 259 units, or 32,767 less room for the "\\?\" the system adds where
    // long paths are enabled (the program and its tool are marked aware of them).
    virtual std::size_t LongestPath() = 0;
    // How the file system below folder tells names apart, asked of the nearest folder on its
    // path that exists: nullptr where names that differ in letter case are different files. On
    // Windows always the system's own fold (the file systems it writes fold case by it); on
    // Linux a fold where the folder's file system folds case (FAT, exFAT, a casefold folder,
    // and others that show it), nullptr where it does not. The fold lives as long as the program.
    virtual const NameFold* FolderNameFold(const std::u16string& folder) = 0;
    enum class WriteResult { Written, Exists, Failed };
    // Writes a new file with these bytes. A file already there is never replaced (Exists); a
    // file that could not be written whole is removed again (Failed).
    virtual WriteResult WriteNewFile(const std::u16string& path, std::string_view bytes) = 0;
    // The user's download folder, made when it is not there yet; empty when there is none.
    virtual std::u16string DownloadFolder() = 0;
    // A new folder in the system's temporary area that only this user can read; empty when
    // none can be made.
    virtual std::u16string MakePrivateFolder() = 0;
    // A lock on a name, held by this process alone until released or until the process ends
    // however it ends (the system releases it; no file is left behind). 0 when another process
    // holds it, or it cannot be made.
    virtual std::uintptr_t AcquireNamedLock(const std::u16string& name) = 0;
    virtual void ReleaseNamedLock(std::uintptr_t lock) = 0;

    // An anonymous pipe whose read end never blocks; false when it cannot be made.
    virtual bool CreatePipe(int& readEnd, int& writeEnd) = 0;
    // Starts a program without a shell, each argument one argv item, stdout and stderr on
    // outputFd, stdin on the null device, no other descriptor inherited. 0 when it cannot start.
    // With lineByLine the program's standard output is flushed at every line where the system
    // can arrange it, for a program that would otherwise hold its lines back on a pipe.
    virtual ProcessHandle StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                                       bool lineByLine) = 0;
    // What the event loop waits on to learn that a pipe's read end has bytes or has ended: the
    // descriptor itself, or an event the layer signals.
    virtual int ReadyHandle(int readEnd) = 0;
    // Bytes waiting in a pipe, without reading them; -1 when they cannot be counted.
    virtual std::ptrdiff_t BytesWaiting(int fd) = 0;
    // Reads what is there, up to size bytes; never waits.
    virtual ReadResult Read(int fd, char* buffer, std::size_t size) = 0;
    virtual void Close(int fd) = 0;

    // The exit code, or kStillActive while the process runs; false when it cannot be read.
    virtual bool ExitCode(ProcessHandle process, uint32_t& code) = 0;
    // Asks the process to stop so that it can save its state; returns at once.
    virtual void RequestStop(ProcessHandle process) = 0;
    // Makes sure the process has ended: asks it to stop if not yet asked, waits for it up to
    // kStopGraceMs after the request, then kills it. Blocks for that long at most.
    virtual void FinishProcess(ProcessHandle process) = 0;
    // A descriptor that becomes readable when the process ends, or -1.
    virtual int ExitDescriptor(ProcessHandle process) = 0;
    // Forgets a process that has ended; finishes it first if it has not.
    virtual void CloseProcess(ProcessHandle process) = 0;

    virtual std::unique_ptr<TextDecoder> NewDecoder() = 0;
};

}  // namespace quarvel
