// Stands in for the download tool in tests, on Linux and on Windows. The "torrent" it is given
// is a script, or a torrent that carries one under the key "fake-tool-script", one command a
// line, so each test makes the tool misbehave exactly as it needs:
//   print TEXT | trickle TEXT | bytes N | flood | readouts N MS | sleep MS | exit CODE | crash
//   ignore-term | save-on-term MS | args | fds | write NAME
// A line that starts with "S " runs only in a listing run (-S given), "D " only in a download.
// In printed text "{N}" stands for the download's number as the tool prints it in readouts (the
// first six digits of the id given by --gid); "readouts" prints readouts with it.
//
// "write NAME" writes a small file of that name (UTF-8) into the folder given by --dir, as the
// tool writes its control file there.
//
// Asked to stop, it ends at once unless the script says otherwise: "save-on-term MS" saves its
// state (a file beside the script) MS later and exits with 7, as aria2c does; "ignore-term"
// runs on. The request is SIGTERM on Linux; on Windows it is the end of the process named by
// --stop-with-process, as for aria2c (a listing run has none and is simply terminated).
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_torrent;
int g_saveDelayMs = 0;

void WriteAll(const std::string& s) {
#ifdef _WIN32
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD done = 0;
    WriteFile(out, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
#else
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(1, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
#endif
}

void SaveAndExit(int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_saveDelayMs));
    std::ofstream(std::filesystem::u8path(g_torrent + ".saved")) << "saved\n";
    std::_Exit(7);
}

void Sleep(int ms) {
    // Sleeps through signals that are ignored.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

#ifdef _WIN32
// What a stop request does, and the process whose end is that request.
std::atomic<int> g_onStop{0};  // 0: end at once, 1: save and exit, 2: run on
DWORD g_watchedProcess = 0;

void WatchForStop() {
    if (g_watchedProcess == 0) return;
    HANDLE watched = OpenProcess(SYNCHRONIZE, FALSE, g_watchedProcess);
    if (!watched) return;
    std::thread([watched] {
        WaitForSingleObject(watched, INFINITE);
        int onStop = g_onStop.load();
        if (onStop == 1) SaveAndExit(0);
        if (onStop == 0) std::_Exit(1);
    }).detach();
}

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
        s.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
        args.push_back(s);
    }
    LocalFree(wide);
    return args;
}
#else
std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const std::vector<std::string> args = Arguments();
    const std::string prefix = "--stop-with-process=";
    for (const auto& a : args) {
        if (a.rfind(prefix, 0) == 0)
            g_watchedProcess = std::strtoul(a.c_str() + prefix.size(), nullptr, 10);
    }
    WatchForStop();
#else
    const std::vector<std::string> args = Arguments(argc, argv);
#endif
    if (args.size() < 2) return 2;
    g_torrent = args[1];
    std::vector<std::string> lines;
    {
#ifdef _WIN32
        std::ifstream script(std::filesystem::u8path(g_torrent));
#else
        std::ifstream script(g_torrent);
#endif
        std::stringstream text;
        text << script.rdbuf();
        std::string commands = text.str();
        const std::string key = "16:fake-tool-script";
        if (const std::size_t at = commands.find(key);
            commands.rfind("d", 0) == 0 && at != std::string::npos) {
            const std::size_t colon = commands.find(':', at + key.size());
            const std::size_t length =
                std::stoul(commands.substr(at + key.size(), colon - at - key.size()));
            commands = commands.substr(colon + 1, length);
        }
        std::istringstream in(commands);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }
    const bool listing = std::find(args.begin() + 2, args.end(), "-S") != args.end();
    std::string number = "1";
    for (const auto& a : args) {
        if (a.rfind("--gid=", 0) == 0) number = a.substr(6, 6);
    }
    auto withNumber = [&number](std::string text) {
        for (std::size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}"))
            text.replace(at, 3, number);
        return text;
    };
    int exitCode = 0;
    for (std::string line : lines) {
        if (line.rfind("S ", 0) == 0 || line.rfind("D ", 0) == 0) {
            if ((line[0] == 'S') != listing) continue;
            line.erase(0, 2);
        }
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "print") {
            std::string rest = line.size() > 6 ? line.substr(6) : "";
            WriteAll(withNumber(rest) + "\n");
        } else if (command == "trickle") {
            // One byte at a time, so that characters are split between reads.
            std::string rest = line.size() > 8 ? line.substr(8) : "";
            for (char c : rest + "\n") {
                WriteAll(std::string(1, c));
                Sleep(1);
            }
        } else if (command == "bytes") {
            long n = 0;
            in >> n;
            WriteAll(std::string(static_cast<std::size_t>(n), 'x'));
        } else if (command == "flood") {
            std::string block(65536, 'y');
            for (;;) WriteAll(block);
        } else if (command == "readouts") {
            int n = 0, ms = 0;
            in >> n >> ms;
            for (int i = 1; i <= n; ++i) {
                WriteAll("[#" + number + " " + std::to_string(i) + "B/100B(" + std::to_string(i) +
                         "%) CN:1 DL:1KiB]\n");
                Sleep(ms);
            }
        } else if (command == "sleep") {
            int ms = 0;
            in >> ms;
            Sleep(ms);
        } else if (command == "write") {
            std::string name;
            in >> name;
            for (const auto& a : args) {
                if (a.rfind("--dir=", 0) == 0)
                    std::ofstream(std::filesystem::u8path(a.substr(6)) /
                                  std::filesystem::u8path(name))
                        << "written\n";
            }
        } else if (command == "exit") {
            in >> exitCode;
        } else if (command == "crash") {
            std::signal(SIGABRT, SIG_DFL);
            std::abort();
        } else if (command == "ignore-term") {
#ifdef _WIN32
            g_onStop = 2;
#else
            signal(SIGTERM, SIG_IGN);
#endif
        } else if (command == "save-on-term") {
            in >> g_saveDelayMs;
#ifdef _WIN32
            g_onStop = 1;
#else
            signal(SIGTERM, SaveAndExit);
#endif
        } else if (command == "args") {
            std::ofstream out(
#ifdef _WIN32
                std::filesystem::u8path(g_torrent + ".args"),
#else
                g_torrent + ".args",
#endif
                std::ios::binary);
            for (const auto& a : args) out << a << '\0';
        } else if (command == "fds") {
#ifndef _WIN32
            std::vector<int> fds;
            if (DIR* d = opendir("/proc/self/fd")) {
                int own = dirfd(d);
                while (dirent* e = readdir(d)) {
                    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
                    fds.push_back(std::atoi(e->d_name));
                }
                closedir(d);
            }
            std::sort(fds.begin(), fds.end());
            std::ofstream out(g_torrent + ".fds");
            for (int fd : fds) out << fd << '\n';
#endif
        }
    }
    return exitCode;
}
