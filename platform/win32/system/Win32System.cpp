#include "platform/win32/system/Win32System.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <optional>

#include "output/Paths.h"
#include "output/Text.h"
#include "output/Utf8Decoder.h"
#include "tool/CommandLine.h"
#include "tool/ToolContract.h"

namespace quarvel {

namespace {

std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

DWORD Attributes(const std::u16string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Wide(path).c_str());
}

constexpr std::size_t kReadBytes = 1 << 20;

// The system's own sentence for an error code, without its full stop and line break.
std::u16string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message(text, text + n);
    LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                                message.back() == u' ' || message.back() == u'.'))
        message.pop_back();
    if (message.empty()) message = u"error " + DecimalText(code);
    return message;
}

// The only handles a child inherits, as the attribute its start takes. The handles' array
// must outlive it.
class HandleList {
  public:
    HandleList(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        memory_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        initialized_ = InitializeProcThreadAttributeList(list_, 1, 0, &size);
        ok_ = initialized_ &&
              UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        count * sizeof(HANDLE), nullptr, nullptr);
    }
    ~HandleList() {
        if (initialized_) DeleteProcThreadAttributeList(list_);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    bool Ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return ok_ ? list_ : nullptr; }

  private:
    std::vector<char> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool initialized_ = false;
    bool ok_ = false;
};

// The system's upper-case mapping of one UTF-16 unit: what NTFS copies into each volume it
// formats as the volume's table, and what the other file systems compare by (ntdll's, declared in
// the driver kit's headers only).
extern "C" NTSYSAPI WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c);

// Names as Windows' file systems compare them: unit by unit, each upper-cased by the system
// (surrogates stay as they are, so characters beyond the BMP never fold).
class UpcaseFold : public NameFold {
  public:
    UpcaseFold() {
        for (std::size_t c = 0; c < table_.size(); ++c)
            table_[c] = static_cast<char16_t>(RtlUpcaseUnicodeChar(static_cast<WCHAR>(c)));
    }
    void AppendKey(std::u16string_view name, std::u16string& key) const override {
        const std::size_t at = key.size();
        key.resize(at + name.size());
        for (std::size_t i = 0; i < name.size(); ++i) key[at + i] = table_[name[i]];
    }

  private:
    std::array<char16_t, 0x10000> table_;
};

const UpcaseFold& SystemFold() {
    static const UpcaseFold fold;
    return fold;
}

}  // namespace

Win32System::Win32System() = default;

// The guard: this program's own file started again as
//   PROGRAM --quarvel-guard PROGRAM-HANDLE JOB-HANDLE QUIT-HANDLE
// with those three handles inherited. It runs before anything else of the program (a static
// object of the system layer, so every program that uses the layer has it), waits for the
// program to end or for the run to be over, and then closes its handle to the tools' job. While
// the program lives, or while the guard waits, the job stays open: a program that is killed
// leaves its tool the grace time to notice, save its state and exit by itself; whatever still
// runs after that ends with the job.
struct GuardEntry {
    GuardEntry() {
        const wchar_t* line = GetCommandLineW();
        const wchar_t* flag = wcsstr(line, L" --quarvel-guard ");
        if (!flag) return;
        unsigned long long program = 0, job = 0, quit = 0;
        if (swscanf(flag, L" --quarvel-guard %llu %llu %llu", &program, &job, &quit) != 3)
            ExitProcess(2);
        HANDLE waits[] = {reinterpret_cast<HANDLE>(program), reinterpret_cast<HANDLE>(quit)};
        DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // The tool looks for its stand-in about once a second, then saves.
        if (which == WAIT_OBJECT_0) Sleep(kStopGraceMs + 1000);
        CloseHandle(reinterpret_cast<HANDLE>(job));
        ExitProcess(0);
    }
};
const GuardEntry g_guardEntry;

Win32System::~Win32System() {
    // No tool outlives the program; the job would end any that did, but each is given its
    // graceful stop first.
    while (!children_.empty()) CloseProcess(children_.begin()->first);
    while (!pipes_.empty()) Close(pipes_.begin()->first);
    std::lock_guard lock(pendingMutex_);
    EndHelpers(pending_);
    ForgetHelpers(pending_);
    if (job_) CloseHandle(job_);
    if (standInJob_) CloseHandle(standInJob_);
}

namespace {

// This program's own file, for the copies of it that a download run starts; empty when unknown.
std::wstring OwnExecutable() {
    wchar_t self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    return n == 0 || n >= std::size(self) ? std::wstring() : std::wstring(self, n);
}

HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace

HANDLE Win32System::Job() {
    // Every tool ends when the last handle to this job closes: the program's, or a guard's a
    // grace time after the program ended, however it ended.
    std::lock_guard lock(jobsMutex_);
    if (!job_) job_ = KillOnCloseJob();
    return job_;
}

HANDLE Win32System::StandInJob() {
    // Only the program holds this one: its stand-ins end the moment it does.
    std::lock_guard lock(jobsMutex_);
    if (!standInJob_) standInJob_ = KillOnCloseJob();
    return standInJob_;
}

void Win32System::StartGuard(Helpers& helpers) {
    HANDLE job = Job();
    const std::wstring self = OwnExecutable();
    if (!job || self.empty()) return;
    HANDLE me = GetCurrentProcess();
    HANDLE program = nullptr, jobCopy = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE quit = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (!quit || !DuplicateHandle(me, me, me, &program, SYNCHRONIZE, TRUE, 0) ||
        !DuplicateHandle(me, job, me, &jobCopy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        if (quit) CloseHandle(quit);
        if (program) CloseHandle(program);
        return;
    }
    HANDLE handed[] = {program, jobCopy, quit};
    HandleList list(handed, std::size(handed));
    const bool listed = list.Ok();
    wchar_t arguments[128];
    std::swprintf(arguments, std::size(arguments), L" --quarvel-guard %llu %llu %llu",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(program)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(jobCopy)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(quit)));
    std::wstring commandLine = L"\"" + self + L"\"" + arguments;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list.Get();
    PROCESS_INFORMATION info{};
    BOOL started = listed && CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr,
                                            TRUE, DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT,
                                            nullptr, nullptr, &startup.StartupInfo, &info);
    CloseHandle(program);
    CloseHandle(jobCopy);
    if (!started) {
        CloseHandle(quit);
        return;
    }
    CloseHandle(info.hThread);
    helpers.guard = info.hProcess;
    helpers.guardQuit = quit;
}

void Win32System::EndHelpers(Helpers& helpers) {
    if (helpers.stopWatch) TerminateProcess(helpers.stopWatch, 0);
    if (helpers.guardQuit) SetEvent(helpers.guardQuit);
}

void Win32System::ForgetHelpers(Helpers& helpers) {
    if (helpers.stopWatch) CloseHandle(helpers.stopWatch);
    if (helpers.guard) {
        WaitForSingleObject(helpers.guard, 5000);  // it leaves at once when told
        CloseHandle(helpers.guard);
    }
    if (helpers.guardQuit) CloseHandle(helpers.guardQuit);
    helpers = Helpers{};
}

uint32_t Win32System::StopWatchProcessId() {
    std::lock_guard lock(pendingMutex_);
    EndHelpers(pending_);
    ForgetHelpers(pending_);
    // The program's own file, started suspended: it never runs, and exists until ended.
    const std::wstring self = OwnExecutable();
    if (self.empty()) return GetCurrentProcessId();
    std::wstring commandLine = L"\"" + self + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
        return GetCurrentProcessId();
    }
    if (HANDLE job = StandInJob()) AssignProcessToJobObject(job, info.hProcess);
    CloseHandle(info.hThread);
    pending_.stopWatch = info.hProcess;
    StartGuard(pending_);
    return info.dwProcessId;
}

void Win32System::DropStopWatch() {
    std::lock_guard lock(pendingMutex_);
    EndHelpers(pending_);
    ForgetHelpers(pending_);
}

std::u16string Win32System::ExecutableFolder() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path)) return u".\\";
    std::u16string full(path, path + n);
    return full.substr(0, full.find_last_of(u"\\/") + 1);
}

bool Win32System::FileExists(const std::u16string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32System::DirectoryExists(const std::u16string& path) {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32System::CreateDirectory(const std::u16string& path, std::u16string* why) {
    if (!path.empty() && CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    if (why) *why = SystemMessage(path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    return false;
}

std::u16string Win32System::AbsolutePath(const std::u16string& path) {
    if (path.empty()) return path;
    const DWORD n = GetFullPathNameW(Wide(path).c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(Wide(path).c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return path;
    return std::u16string(full.begin(), full.begin() + got);
}

std::vector<std::u16string> Win32System::FilesEndingWith(const std::u16string& folder,
                                                         const std::u16string& suffix,
                                                         std::size_t limit) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = JoinPath(folder, u"*" + suffix);
    HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
        // The pattern also finds short 8.3 names that end so: the long one must.
        if (name.size() < suffix.size() ||
            CompareStringOrdinal(reinterpret_cast<const wchar_t*>(name.c_str() + name.size() -
                                                                  suffix.size()),
                                 static_cast<int>(suffix.size()),
                                 reinterpret_cast<const wchar_t*>(suffix.c_str()),
                                 static_cast<int>(suffix.size()), TRUE) != CSTR_EQUAL)
            continue;
        names.push_back(name);
    } while (names.size() < limit && FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::u16string Win32System::ToolStateFolder() {
    // Where a file can be made in the program's folder (a portable copy, an install for this
    // user), the state stays beside the program and goes with it.
    const std::u16string own = ExecutableFolder();
    const std::u16string probe = own + u"quarvel-write-" + NewRunId() + u".tmp";
    HANDLE file = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return own;
    }
    PWSTR path = nullptr;
    std::u16string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path)))
        folder = JoinPath(reinterpret_cast<const char16_t*>(path), u"Quarvel");
    CoTaskMemFree(path);
    if (folder.empty()) return {};
    CreateDirectoryW(Wide(folder).c_str(), nullptr);
    return DirectoryExists(folder) ? folder + u"\\" : std::u16string();
}

bool Win32System::ReadFileStart(const std::u16string& path, std::size_t limit, std::string& bytes) {
    bytes.clear();
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::size_t got = 0;
    bool ok = true;
    while (got < limit) {
        // The buffer grows with what is read: a limit far above the file's size costs nothing.
        if (bytes.size() == got)
            bytes.resize(got + std::min(limit - got, std::max<std::size_t>(got, 64 * 1024)));
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
        if (!ReadFile(file, bytes.data() + got, want, &n, nullptr)) ok = false;
        if (!ok || n == 0) break;
        got += n;
    }
    CloseHandle(file);
    bytes.resize(got);
    return ok;
}

bool Win32System::RemoveFile(const std::u16string& path) {
    return !path.empty() && DeleteFileW(Wide(path).c_str());
}

bool Win32System::RenameFile(const std::u16string& from, const std::u16string& to) {
    return !from.empty() && !to.empty() &&
           MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool Win32System::RemoveEmptyFolder(const std::u16string& path) {
    return !path.empty() && RemoveDirectoryW(Wide(path).c_str());
}

int64_t Win32System::FileLength(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

int64_t Win32System::FileWritten(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    const int64_t ticks = static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                          data.ftLastWriteTime.dwLowDateTime;
    return ticks * 100;  // 100 ns ticks
}

const NameFold* Win32System::FolderNameFold(const std::u16string&) {
    // NTFS, FAT, exFAT and ReFS all fold case; a folder made case-sensitive (for WSL) folds one
    // name too many, which costs a " (2)" and loses nothing.
    return &SystemFold();
}

std::size_t Win32System::LongestPath() {
    // Enabled by an administrator (or the group policy "Enable Win32 long paths").
    DWORD enabled = 0, size = sizeof enabled;
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                     L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &enabled, &size);
    return status == ERROR_SUCCESS && enabled == 1 ? 32767 - 8 : MAX_PATH - 1;
}

namespace {

// The nearest existing folder or file on an absolute path, opened and read by read (a text, or
// nothing when it cannot say), with the part of the path below it that does not exist yet
// appended as written; nothing when no part of it can be read.
template <typename Read>
std::optional<std::wstring> ReadNearestExisting(std::wstring existing, Read read) {
    std::wstring missing;
    while (!existing.empty()) {
        HANDLE handle =
            CreateFileW(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::optional<std::wstring> found = read(handle);
            CloseHandle(handle);
            if (!found) return std::nullopt;
            if (!missing.empty()) {
                if (found->back() != L'\\') *found += L'\\';
                *found += missing;
            }
            return found;
        }
        // Not there (yet): what contains it, down to its root (C:\).
        const std::size_t cut = existing.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut + 1 == existing.size()) break;
        const std::wstring name = existing.substr(cut + 1);
        missing = missing.empty() ? name : name + L'\\' + missing;
        existing.erase(existing.find_first_of(L"\\/") == cut ? cut + 1 : cut);
    }
    return std::nullopt;
}

}  // namespace

std::u16string Win32System::CanonicalPath(const std::u16string& path) {
    if (path.empty()) return path;
    // Absolute, with "." and ".." gone, first; then the longest existing part as the file
    // system names it (links followed, long names, stored case).
    std::wstring full(MAX_PATH, L'\0');
    DWORD n =
        GetFullPathNameW(Wide(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(Wide(path).c_str(), n, full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    const std::optional<std::wstring> resolved =
        ReadNearestExisting(full, [](HANDLE handle) -> std::optional<std::wstring> {
            std::wstring final(32768, L'\0');
            const DWORD got =
                GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (got == 0 || got >= final.size()) return std::nullopt;
            final.resize(got);
            if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
                final = L"\\\\" + final.substr(8);
            else if (final.rfind(L"\\\\?\\", 0) == 0)
                final.erase(0, 4);
            return final;
        });
    const std::wstring& shown = resolved ? *resolved : full;
    return std::u16string(shown.begin(), shown.end());
}

std::u16string Win32System::FolderIdentity(const std::u16string& path) {
    const std::u16string canonical = CanonicalPath(path);
    const std::optional<std::wstring> identity = ReadNearestExisting(
        std::wstring(canonical.begin(), canonical.end()),
        [](HANDLE handle) -> std::optional<std::wstring> {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
            const std::u16string id =
                HexText(info.dwVolumeSerialNumber) + u':' +
                HexText((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
            return std::wstring(id.begin(), id.end());
        });
    return identity ? std::u16string(identity->begin(), identity->end()) : canonical;
}

System::WriteResult Win32System::WriteNewFile(const std::u16string& path, std::string_view bytes) {
    const std::wstring name = Wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? WriteResult::Exists
                                                                           : WriteResult::Failed;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, want, &n, nullptr) || n == 0) break;
        done += n;
    }
    // A full disk may only show when the data is flushed.
    const bool whole = done == bytes.size() && FlushFileBuffers(file);
    if (!CloseHandle(file) || !whole) {
        DeleteFileW(name.c_str());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

std::u16string Win32System::DownloadFolder() {
    PWSTR path = nullptr;
    std::u16string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path)))
        folder.assign(reinterpret_cast<const char16_t*>(path));
    CoTaskMemFree(path);
    return DirectoryExists(folder) ? folder : std::u16string();
}

std::u16string Win32System::MakePrivateFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return {};
    // The temporary folder is the user's own; a name no one could know in advance, and one
    // that is there already is never taken.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::u16string folder = reinterpret_cast<const char16_t*>(temp);
        folder += u"quarvel-" + NewRunId();
        if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

std::uintptr_t Win32System::AcquireNamedLock(const std::u16string& name) {
    // A named mutex of the session: the name exists while a handle to it is open, and the
    // system closes the handle when its holder ends, however it ends.
    std::u16string full = u"Local\\quarvel-" + name;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(full).c_str());
    if (!mutex) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(mutex);
}

void Win32System::ReleaseNamedLock(std::uintptr_t lock) {
    if (lock != 0) CloseHandle(reinterpret_cast<HANDLE>(lock));
}

// Pipe names are unique in the process, whichever system object makes them. The process id
// alone does not make them unique among processes: Wine gives a new process the id of one that
// has just ended, whose tool may still hold its pipe open; the time this process was created
// tells the two apart.
std::atomic<unsigned> g_pipeSerial{0};

static unsigned long long ProcessCreationTime() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool Win32System::CreatePipe(int& readEnd, int& writeEnd) {
    static const unsigned long long created = ProcessCreationTime();
    // Our end: inbound, overlapped, not inheritable. A name some other process holds (however
    // unlikely) is passed over for the next one.
    HANDLE read = INVALID_HANDLE_VALUE;
    wchar_t name[128];
    for (int attempt = 0; attempt < 16 && read == INVALID_HANDLE_VALUE; ++attempt) {
        std::swprintf(name, std::size(name), L"\\\\.\\pipe\\quarvel-%lu-%llx-%u",
                      static_cast<unsigned long>(GetCurrentProcessId()), created, ++g_pipeSerial);
        read = CreateNamedPipeW(
            name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            kPipeBytes, 0, nullptr);
    }
    if (read == INVALID_HANDLE_VALUE) return false;
    // The tool's end: inheritable, so that it can be handed over; plain, blocking writes.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE write = CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (write == INVALID_HANDLE_VALUE || !event) {
        CloseHandle(read);
        if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
        if (event) CloseHandle(event);
        return false;
    }
    auto end = std::make_unique<PipeEnd>();
    end->pipe = read;
    end->event = event;
    end->buffer.resize(kReadBytes);
    readEnd = FromHandle(read);
    writeEnd = FromHandle(write);
    StartRead(*end);
    pipes_[readEnd] = std::move(end);
    return true;
}

Win32System::PipeEnd* Win32System::FindPipe(int fd) {
    auto it = pipes_.find(fd);
    return it == pipes_.end() ? nullptr : it->second.get();
}

void Win32System::StartRead(PipeEnd& end) {
    if (end.pending || end.ended || end.taken < end.filled) return;
    end.filled = end.taken = 0;
    end.overlapped = OVERLAPPED{};
    end.overlapped.hEvent = end.event;
    // Finished at once or later, the result is taken by Settle; the event tells the loop.
    if (ReadFile(end.pipe, end.buffer.data(), static_cast<DWORD>(end.buffer.size()), nullptr,
                 &end.overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
        end.pending = true;
        return;
    }
    end.ended = true;  // the tool's end is closed, or the pipe failed
    SetEvent(end.event);
}

void Win32System::Settle(PipeEnd& end) {
    if (!end.pending) return;
    DWORD n = 0;
    if (GetOverlappedResult(end.pipe, &end.overlapped, &n, FALSE)) {
        end.pending = false;
        end.filled = n;
        end.taken = 0;
        return;
    }
    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
    end.pending = false;
    end.ended = true;  // ERROR_BROKEN_PIPE: every writer has gone
}

int Win32System::ReadyHandle(int readEnd) {
    PipeEnd* end = FindPipe(readEnd);
    return end ? FromHandle(end->event) : readEnd;
}

std::ptrdiff_t Win32System::BytesWaiting(int fd) {
    PipeEnd* end = FindPipe(fd);
    if (!end) return -1;
    Settle(*end);
    // Counted with PeekNamedPipe: GetFileSize tells nothing about a pipe.
    DWORD inPipe = 0;
    if (!end->ended && !PeekNamedPipe(end->pipe, nullptr, 0, nullptr, &inPipe, nullptr)) inPipe = 0;
    return static_cast<std::ptrdiff_t>(end->filled - end->taken + inPipe);
}

ReadResult Win32System::Read(int fd, char* buffer, std::size_t size) {
    PipeEnd* end = FindPipe(fd);
    if (!end) return {0, true};
    Settle(*end);
    if (end->taken == end->filled) {
        StartRead(*end);  // a read that finished at once is there now
        Settle(*end);
    }
    if (end->taken < end->filled) {
        std::size_t n = std::min(size, end->filled - end->taken);
        std::copy_n(end->buffer.data() + end->taken, n, buffer);
        end->taken += n;
        StartRead(*end);
        return {n, false};
    }
    return {0, end->ended};
}

void Win32System::Close(int fd) {
    if (fd == -1) return;
    auto it = pipes_.find(fd);
    if (it == pipes_.end()) {
        CloseHandle(ToHandle(fd));
        return;
    }
    PipeEnd& end = *it->second;
    if (end.pending) {
        // The read in flight writes into our buffer: it is cancelled and waited for first.
        CancelIoEx(end.pipe, &end.overlapped);
        DWORD n = 0;
        GetOverlappedResult(end.pipe, &end.overlapped, &n, TRUE);
    }
    CloseHandle(end.pipe);
    CloseHandle(end.event);
    pipes_.erase(it);
}

ProcessHandle Win32System::StartProcess(const std::vector<std::u16string>& arguments, int outputFd,
                                        bool) {
    std::lock_guard lock(pendingMutex_);
    // A stand-in made for a download that never started (paused while it was made aside) is not
    // this tool's: ending it would not stop a tool that does not watch it.
    if (pending_.stopWatch) {
        const std::string id = std::to_string(GetProcessId(pending_.stopWatch));
        const std::u16string watching =
            u"--stop-with-process=" + std::u16string(id.begin(), id.end());
        if (std::find(arguments.begin(), arguments.end(), watching) == arguments.end()) {
            EndHelpers(pending_);
            ForgetHelpers(pending_);
        }
    }
    // The stand-in made for this tool is not left behind by a start that fails.
    auto fail = [this] {
        EndHelpers(pending_);
        ForgetHelpers(pending_);
        return ProcessHandle{0};
    };
    if (arguments.empty() || outputFd == -1) return fail();
    std::wstring program = Wide(arguments[0]);
    std::wstring commandLine = Wide(JoinWindowsCommandLine(arguments));

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return fail();
    HANDLE output = ToHandle(outputFd);
    // The tool inherits these two handles and nothing else.
    HANDLE handed[] = {output, nul};
    HandleList list(handed, std::size(handed));
    const bool listed = list.Ok();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = list.Get();
    PROCESS_INFORMATION info{};
    // Suspended until it belongs to the job, so that nothing it starts escapes the job.
    // Detached: the tool has no console at all, so none is made for it (a console made for a
    // hidden console program is a console host process, which need not end with the tool).
    BOOL started =
        listed && CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &startup.StartupInfo, &info);
    CloseHandle(nul);
    if (!started) return fail();
    if (HANDLE job = Job()) AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    Child child;
    child.process = info.hProcess;
    child.id = info.dwProcessId;
    child.helpers = pending_;
    pending_ = Helpers{};
    auto handle = reinterpret_cast<ProcessHandle>(info.hProcess);
    children_[handle] = child;
    return handle;
}

Win32System::Child* Win32System::Find(ProcessHandle process) {
    auto it = children_.find(process);
    return it == children_.end() ? nullptr : &it->second;
}

bool Win32System::ExitCode(ProcessHandle process, uint32_t& code) {
    Child* child = Find(process);
    DWORD exitCode = 0;
    if (!child || !GetExitCodeProcess(child->process, &exitCode)) return false;
    code = exitCode;  // STILL_ACTIVE (259) while it runs
    // A tool that has ended needs neither its stand-in nor its guard any more.
    if (exitCode != STILL_ACTIVE) EndHelpers(child->helpers);
    return true;
}

void Win32System::RequestStop(ProcessHandle process) {
    Child* child = Find(process);
    if (!child || child->stopRequested) return;
    if (WaitForSingleObject(child->process, 0) == WAIT_OBJECT_0) return;
    child->stopRequested = true;
    child->stopDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    if (child->helpers.stopWatch) {
        // The tool sees its stand-in gone, saves its state and exits. The handle stays open
        // until the tool is forgotten, so that no other process can take the stand-in's id
        // before the tool has looked.
        TerminateProcess(child->helpers.stopWatch, 0);
    } else {
        TerminateProcess(child->process, 0);  // a listing: nothing to save
    }
}

void Win32System::FinishProcess(ProcessHandle process) {
    Child* child = Find(process);
    if (!child) return;
    RequestStop(process);
    if (!child->stopRequested) return;  // it had ended already
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        child->stopDeadline - std::chrono::steady_clock::now());
    DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
    if (WaitForSingleObject(child->process, wait) != WAIT_OBJECT_0) {
        TerminateProcess(child->process, 1);
        WaitForSingleObject(child->process, 5000);
    }
    EndHelpers(child->helpers);
}

int Win32System::ExitDescriptor(ProcessHandle process) {
    Child* child = Find(process);
    if (!child || WaitForSingleObject(child->process, 0) == WAIT_OBJECT_0) return -1;
    return FromHandle(child->process);  // signalled when the process ends
}

void Win32System::CloseProcess(ProcessHandle process) {
    Child* child = Find(process);
    if (!child) return;
    FinishProcess(process);
    EndHelpers(child->helpers);
    ForgetHelpers(child->helpers);
    CloseHandle(child->process);
    children_.erase(process);
}

DWORD Win32System::ProcessId(ProcessHandle process) const {
    auto it = children_.find(process);
    return it == children_.end() ? 0 : it->second.id;
}

std::unique_ptr<TextDecoder> Win32System::NewDecoder() {
    // The tool writes UTF-8 to a pipe, not the ANSI code page.
    return MakeUtf8Decoder();
}

}  // namespace quarvel
