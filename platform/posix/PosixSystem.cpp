#include "platform/posix/PosixSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "output/Paths.h"
#include "output/Text.h"
#include "platform/posix/LocaleDecoder.h"
#include "platform/posix/UnicodeNameFold.h"

extern char** environ;

namespace quarvel {

std::string NativeText(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

PosixSystem::PosixSystem() = default;

// The loop ends because CloseProcess erases the entry it is given. Children are finished one after
// another, so their grace periods can add up.
PosixSystem::~PosixSystem() {
    // No tool outlives the program, and none is left a zombie.
    while (!children_.empty()) CloseProcess(children_.begin()->first);
}

uint32_t PosixSystem::StopWatchProcessId() {
    return static_cast<uint32_t>(getpid());
}

std::u16string PosixSystem::ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return u"./";
    // readlink writes no terminating zero, so the length it returns bounds the string. For
    // /usr/bin/quarvel the last slash is at 8, and the first 9 characters, /usr/bin/, are
    // returned.
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return Utf8ToUtf16(path.substr(0, slash + 1));
}

bool PosixSystem::FileExists(const std::u16string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a file and a dangling
    // link does not.
    return !path.empty() && stat(NativeText(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t PosixSystem::FileLength(const std::u16string& path) {
    struct stat st {};
    if (path.empty() || stat(NativeText(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

int64_t PosixSystem::FileWritten(const std::u16string& path) {
    struct stat st {};
    if (path.empty() || stat(NativeText(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool PosixSystem::DirectoryExists(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && stat(NativeText(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixSystem::CreateDirectory(const std::u16string& path, std::u16string* why) {
    if (!path.empty() && mkdir(NativeText(path).c_str(), 0777) == 0) return true;
    if (why) *why = Utf8ToUtf16(std::strerror(path.empty() ? ENOENT : errno));
    return false;
}

std::u16string PosixSystem::AbsolutePath(const std::u16string& path) {
    if (path.empty() || path[0] == u'/') return path;
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return path;
    return Utf8ToUtf16(buffer) + (buffer[1] != '\0' ? u"/" : u"") + path;
}

std::vector<std::u16string> PosixSystem::FilesEndingWith(const std::u16string& folder,
                                                         const std::u16string& suffix,
                                                         std::size_t limit) {
    std::vector<std::u16string> names;
    DIR* dir = opendir(NativeText(folder).c_str());
    if (!dir) return names;
    const std::string ending = NativeText(suffix);
    while (dirent* entry = readdir(dir)) {
        if (names.size() >= limit) break;
        const std::string name = entry->d_name;
        if (name.size() < ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const std::u16string path = JoinPath(folder, Utf8ToUtf16(name));
        if (FileExists(path)) names.push_back(Utf8ToUtf16(name));
    }
    closedir(dir);
    return names;
}

std::u16string PosixSystem::ToolStateFolder() {
    const std::u16string own = ExecutableFolder();
    if (access(NativeText(own).c_str(), W_OK) == 0) return own;
    // An installed program's folder belongs to the system: the user's cache holds it instead.
    const char* home = getenv("HOME");
    const char* cache = getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cache && cache[0] == '/') {
        folder = cache;
    } else if (home && home[0] == '/') {
        folder = std::string(home) + "/.cache";
    } else {
        return {};
    }
    mkdir(folder.c_str(), 0700);
    folder += "/quarvel";
    mkdir(folder.c_str(), 0700);
    return DirectoryExists(Utf8ToUtf16(folder)) ? Utf8ToUtf16(folder + "/") : std::u16string();
}

bool PosixSystem::ReadFileStart(const std::u16string& path, std::size_t limit, std::string& bytes) {
    bytes.clear();
    int fd = open(NativeText(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file's size is known: room for it and one byte more (where the end is read) at once,
    // not doubled towards it, each step zeroed and the bytes before it copied.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
        bytes.resize(std::min(limit, static_cast<std::size_t>(st.st_size) + 1));
    std::size_t got = 0;
    bool ok = true;
    while (got < limit) {
        // The buffer grows with what is read: a limit far above the file's size costs nothing.
        if (bytes.size() == got)
            bytes.resize(got + std::min(limit - got, std::max<std::size_t>(got, 64 * 1024)));
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return ok;
}

bool PosixSystem::RemoveFile(const std::u16string& path) {
    return !path.empty() && unlink(NativeText(path).c_str()) == 0;
}

bool PosixSystem::RenameFile(const std::u16string& from, const std::u16string& to) {
    return !from.empty() && !to.empty() &&
           rename(NativeText(from).c_str(), NativeText(to).c_str()) == 0;
}

bool PosixSystem::RemoveEmptyFolder(const std::u16string& path) {
    return !path.empty() && rmdir(NativeText(path).c_str()) == 0;
}

namespace {

// The nearest existing file or folder on a path read by read (a text, or nothing when it cannot
// say), with the part of the path below it that does not exist yet appended as written;
// nothing when no part of it can be read.
template <typename Read>
std::optional<std::string> ReadNearestExisting(std::string existing, Read read) {
    std::string missing;
    while (!existing.empty()) {
        if (std::optional<std::string> found = read(existing)) {
            if (!missing.empty()) {
                if (found->back() != '/') *found += '/';
                *found += missing;
            }
            return found;
        }
        // Not there (yet): what contains it.
        const std::size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || existing == "/") break;
        const std::string name = existing.substr(slash + 1);
        if (!name.empty()) missing = missing.empty() ? name : name + '/' + missing;
        existing.erase(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
}

}  // namespace

std::u16string PosixSystem::CanonicalPath(const std::u16string& path) {
    const std::optional<std::string> resolved =
        ReadNearestExisting(NativeText(path), [](const std::string& existing) {
            std::optional<std::string> real;
            if (char* got = realpath(existing.c_str(), nullptr)) {
                real = got;
                free(got);
            }
            return real;
        });
    return resolved ? Utf8ToUtf16(*resolved) : path;
}

std::u16string PosixSystem::FolderIdentity(const std::u16string& path) {
    const std::u16string canonical = CanonicalPath(path);
    const std::optional<std::string> identity =
        ReadNearestExisting(NativeText(canonical), [](const std::string& existing) {
            std::optional<std::string> id;
            struct stat st {};
            if (stat(existing.c_str(), &st) == 0)
                id = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ':' +
                     std::to_string(static_cast<unsigned long long>(st.st_ino));
            return id;
        });
    return identity ? Utf8ToUtf16(*identity) : canonical;
}

namespace {

// The nearest folder on path that exists, opened; -1 when none can be.
int OpenNearestFolder(std::string path) {
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that exists but cannot be read is not passed over for its parent, which may
        // be another file system.
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR) || path.empty() || path == "/")
            return fd;
        const std::size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : std::max<std::size_t>(slash, 1));
    }
}

enum class CaseAnswer { Folds, Distinct, Unknown };

// The folder's own answer: a name it holds, looked up with its ASCII letters in the other case,
// is found where its file system folds case. Inode numbers cannot tell (FUSE gives each name
// looked up one of its own), so the other spelling counts as the same file where the folder does
// not list it beside the first. Unknown where no name holds a letter (an empty folder).
CaseAnswer LookUpInOtherCase(int dir) {
    const int listed = dup(dir);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        return CaseAnswer::Unknown;
    }
    // Enough to find a name with a letter; past that, an unlisted spelling can only fold more.
    constexpr std::size_t kNames = 4096;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        if (names.size() == kNames) break;
    }
    closedir(listing);
    const std::unordered_set<std::string> held(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string other = name;
        bool letter = false;
        for (char& c : other) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                c ^= 0x20;
                letter = true;
            }
        }
        if (!letter) continue;
        if (held.count(other)) return CaseAnswer::Distinct;  // both spellings are files
        struct stat st {};
        if (fstatat(dir, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return CaseAnswer::Folds;
        if (errno == ENOENT) return CaseAnswer::Distinct;
    }
    return CaseAnswer::Unknown;
}

bool FoldsCase(int dir) {
    // ext4, f2fs and tmpfs: a folder with the casefold attribute (chattr +F), which the folders
    // made in it inherit.
    int flags = 0;
    if (ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) return true;
    struct statfs fs {};
    const bool known = fstatfs(dir, &fs) == 0;
    if (known && (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC)) return true;
    // Others say so only by how they look names up: NTFS through ntfs3's "nocase", a share of
    // a Windows server, exFAT through FUSE.
    const CaseAnswer answer = LookUpInOtherCase(dir);
    if (answer != CaseAnswer::Unknown) return answer == CaseAnswer::Folds;
    // An empty folder of a file system that may fold (FUSE's: exFAT, but NTFS too; a share) is
    // taken to fold: a fold too many costs a " (2)", one too few a file.
    return known && (fs.f_type == FUSE_SUPER_MAGIC || fs.f_type == SMB_SUPER_MAGIC ||
                     fs.f_type == CIFS_SUPER_MAGIC || fs.f_type == SMB2_SUPER_MAGIC);
}

}  // namespace

const NameFold* PosixSystem::FolderNameFold(const std::u16string& folder) {
    if (folder.empty()) return nullptr;
    const int dir = OpenNearestFolder(NativeText(folder));
    if (dir < 0) return nullptr;
    const bool folds = FoldsCase(dir);
    close(dir);
    return folds ? &UnicodeNameFold() : nullptr;
}

System::WriteResult PosixSystem::WriteNewFile(const std::u16string& path, std::string_view bytes) {
    const std::string name = NativeText(path);
    // O_EXCL makes the check and the creation one step, so a file that another process makes at
    // the same moment is reported as Exists and not overwritten.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? WriteResult::Exists : WriteResult::Failed;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A full disk may only show when the data is flushed.
    const bool whole = done == bytes.size() && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when the write
    // has already failed.
    if (close(fd) != 0 || !whole) {
        unlink(name.c_str());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

std::u16string DownloadFolderFrom(std::string_view userDirs, std::string_view home) {
    // Lines of the form XDG_DOWNLOAD_DIR="$HOME/Downloads" or ="/absolute/path".
    std::string folder;
    std::size_t start = 0;
    while (start < userDirs.size()) {
        std::size_t end = userDirs.find('\n', start);
        if (end == std::string_view::npos) end = userDirs.size();
        std::string_view line = userDirs.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
        if (line.substr(0, kKey.size()) != kKey) continue;
        line.remove_prefix(kKey.size());
        const std::size_t quote = line.find('"');
        if (quote == std::string_view::npos) continue;
        std::string value(line.substr(0, quote));
        // The test of the sixth character keeps out names that only begin with $HOME, such as
        // $HOMEDIR. With home /home/a, $HOME/Files becomes /home/a/Files.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            value = std::string(home) + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;  // the only two forms the file may hold
        }
        // No break here: a later valid line replaces an earlier one.
        folder = value;
    }
    // Set to the home folder itself means "none": downloads go to the usual folder then.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes are cut from both sides so that they compare equal: "$HOME/" becomes
    // /home/a/, then /home/a, which is the home folder, and the result is /home/a/Downloads.
    std::string homeFolder(home);
    while (homeFolder.size() > 1 && homeFolder.back() == '/') homeFolder.pop_back();
    if (folder.empty() || folder == homeFolder) folder = homeFolder + "/Downloads";
    return Utf8ToUtf16(folder);
}

std::u16string PosixSystem::DownloadFolder() {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return {};
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string dirs = config && config[0] == '/' ? config : std::string(home) + "/.config";
    dirs += "/user-dirs.dirs";
    std::string text;
    // The result can be ignored: with no such file the text stays empty, and DownloadFolderFrom
    // falls back to Downloads in the home folder.
    ReadFileStart(Utf8ToUtf16(dirs), 64 * 1024, text);
    const std::u16string folder = DownloadFolderFrom(text, home);
    if (!DirectoryExists(folder)) mkdir(NativeText(folder).c_str(), 0755);
    // Checked again instead of trusting mkdir's result: the folder counts if another process made
    // it meanwhile, and a missing parent, which mkdir does not create, gives an empty result.
    return DirectoryExists(folder) ? folder : std::u16string();
}

std::u16string PosixSystem::MakePrivateFolder() {
    const char* temp = getenv("TMPDIR");
    std::string pattern = temp && temp[0] == '/' ? temp : "/tmp";
    pattern += "/quarvel-XXXXXX";
    // Made with a name no one could know in advance, readable by this user alone.
    if (!mkdtemp(pattern.data())) return {};
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    return Utf8ToUtf16(pattern);
}

std::uintptr_t PosixSystem::AcquireNamedLock(const std::u16string& name) {
    // A socket bound to a name in the abstract namespace: only one can hold the name, and the
    // kernel frees it when its holder's descriptor closes, however the process ended.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = "quarvel/" + NativeText(name);
    const std::size_t length = std::min(text.size(), sizeof address.sun_path - 1);
    // The first byte of sun_path stays zero, which is what marks an abstract name. The length
    // given to bind stops at the last byte of the text, because trailing zeros would count as part
    // of the name. Text beyond 107 bytes is cut off and does not tell locks apart.
    std::memcpy(address.sun_path + 1, text.data(), length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
        close(fd);
        return 0;
    }
    // One is added so that 0 can mean "no lock" even if the descriptor is 0. Descriptor 5 is
    // returned as 6, and ReleaseNamedLock closes 5.
    return static_cast<std::uintptr_t>(fd) + 1;
}

void PosixSystem::ReleaseNamedLock(std::uintptr_t lock) {
    if (lock != 0) close(static_cast<int>(lock - 1));
}

bool PosixSystem::CreatePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs started meanwhile; a stray copy of the write
    // end would hold back the end of file. The duplicates StartProcess makes on 1 and 2 do not
    // carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Only our end is non-blocking: the tool writes as to any pipe.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // A larger pipe lets the tool run on between two reads; the default stays if refused.
    fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

namespace {

// The environment of a started program: ours, with line-buffered stdout asked for if wanted.
std::vector<std::string> ChildEnvironment(bool lineByLine) {
    // With lineByLine, an inherited LD_PRELOAD is set aside and an inherited _STDBUF_O dropped, so
    // that neither name is listed twice.
    std::vector<std::string> environment;
    std::string preload;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (lineByLine && entry.rfind("LD_PRELOAD=", 0) == 0) {
            preload = entry.substr(11);
        } else if (!lineByLine || entry.rfind("_STDBUF_O=", 0) != 0) {
            environment.push_back(std::move(entry));
        }
    }
    if (lineByLine && access(PosixSystem::kLineBufferLibrary, R_OK) == 0) {
        // The user's own preload stays in force behind ours: with LD_PRELOAD=/a.so the new value
        // is the library's path, a colon and /a.so.
        environment.push_back(std::string("LD_PRELOAD=") + PosixSystem::kLineBufferLibrary +
                              (preload.empty() ? "" : ":" + preload));
        environment.push_back("_STDBUF_O=L");
    } else if (!preload.empty()) {
        environment.push_back("LD_PRELOAD=" + preload);
    }
    return environment;
}

}  // namespace

ProcessHandle PosixSystem::StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                                        bool lineByLine) {
    if (arguments.empty() || outputFd < 0) return 0;
    std::vector<std::string> native;
    native.reserve(arguments.size());
    for (const auto& a : arguments) native.push_back(NativeText(a));
    std::vector<char*> argv;
    // These pointers lead into the strings of native, which must stay unchanged until the spawn is
    // done.
    for (auto& a : native) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    // The actions run in the order added. This one comes last because outputFd, usually 3 or
    // above, must still be open for the two duplications.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The tool starts with default signal handling whatever the program has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive exec: a tool that inherited a blocked SIGTERM would not
    // react to RequestStop.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment = ChildEnvironment(lineByLine);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // argv[0] must be a path, since posix_spawn does not search PATH. outputFd stays open in this
    // process, and the pipe's reader sees no end until the caller closes it.
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;

    Child child;
    child.pid = pid;
    // If the system refuses a pidfd this is -1, and the child's end can then be learned only by
    // asking ExitCode.
    child.exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (child.exitFd >= 0) fcntl(child.exitFd, F_SETFD, FD_CLOEXEC);
    // Counting up from 1 leaves 0 free to mean failure, and a closed handle is not given out
    // again.
    ProcessHandle handle = nextHandle_++;
    children_.emplace(handle, child);
    return handle;
}

std::ptrdiff_t PosixSystem::BytesWaiting(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) return -1;
    return count;
}

ReadResult PosixSystem::Read(int fd, char* buffer, std::size_t size) {
    for (;;) {
        // size must be above 0: reading 0 bytes returns 0, which would be taken for the end.
        ssize_t n = read(fd, buffer, size);
        if (n > 0) return {static_cast<std::size_t>(n), false};
        if (n == 0) return {0, true};
        if (errno == EINTR) continue;
        // An empty pipe that still has a writer gives EAGAIN, so 0 bytes and not ended. Other
        // errors count as the end, so the caller does not keep trying.
        return {0, errno != EAGAIN && errno != EWOULDBLOCK};
    }
}

void PosixSystem::Close(int fd) {
    if (fd >= 0) close(fd);
}

PosixSystem::Child* PosixSystem::Find(ProcessHandle process) {
    auto it = children_.find(process);
    return it == children_.end() ? nullptr : &it->second;
}

bool PosixSystem::Reap(Child& child, bool wait) {
    if (child.reaped) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(child.pid, &status, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Only without wait: the child is still running.
    if (r == 0) return false;
    child.reaped = true;
    if (r < 0) {
        child.exitCode = 1;  // somebody else reaped it; it has ended all the same
    } else if (WIFEXITED(status)) {
        child.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    } else {
        // The shell's convention: ended by SIGTERM (15) gives 143, by SIGKILL (9) gives 137.
        child.exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    // A descriptor handed out earlier by ExitDescriptor is invalid from here on, and its number
    // may be used again.
    if (child.exitFd >= 0) {
        close(child.exitFd);
        child.exitFd = -1;
    }
    return true;
}

bool PosixSystem::ExitCode(ProcessHandle process, uint32_t& code) {
    Child* child = Find(process);
    if (!child) return false;
    code = Reap(*child, false) ? child->exitCode : kStillActive;
    return true;
}

void PosixSystem::RequestStop(ProcessHandle process) {
    Child* child = Find(process);
    if (!child || Reap(*child, false) || child->stopRequested) return;
    // Never signal a reaped pid: it may belong to another program by now.
    kill(child->pid, SIGTERM);
    child->stopRequested = true;
    // Set by the first request only, as later ones return above; asking again does not lengthen
    // the grace period.
    child->stopDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
}

void PosixSystem::FinishProcess(ProcessHandle process) {
    Child* child = Find(process);
    if (!child) return;
    // Must come before the loop, which reads the deadline set here. If a stop was requested a
    // second ago, that deadline stands and the wait is a second shorter.
    RequestStop(process);
    while (!Reap(*child, false)) {
        if (std::chrono::steady_clock::now() >= child->stopDeadline) {
            kill(child->pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is expected to be short; it collects
            // the exit code and leaves no zombie.
            Reap(*child, true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int PosixSystem::ExitDescriptor(ProcessHandle process) {
    Child* child = Find(process);
    return child && !child->reaped ? child->exitFd : -1;
}

void PosixSystem::CloseProcess(ProcessHandle process) {
    if (!Find(process)) return;
    FinishProcess(process);
    // Erased only after the child is reaped: the entry holds the pid and the pidfd, without which
    // neither could be released.
    children_.erase(process);
}

pid_t PosixSystem::ProcessId(ProcessHandle process) const {
    auto it = children_.find(process);
    return it == children_.end() || it->second.reaped ? 0 : it->second.pid;
}

std::unique_ptr<TextDecoder> PosixSystem::NewDecoder() {
    // A new decoder for each call, since it may hold the cut-off end of one stream's text.
    return MakeLocaleDecoder();
}

}  // namespace quarvel
