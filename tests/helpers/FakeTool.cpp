// Stands in for the download tool in tests. The "torrent" it is given is a script, one command
// a line, so each test makes the tool misbehave exactly as it needs:
//   print TEXT | bytes N | flood | readouts N MS | sleep MS | exit CODE | crash
//   ignore-term | save-on-term MS | args | fds
// A line that starts with "S " runs only in a listing run (-S given), "D " only in a download.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_torrent;
int g_saveDelayMs = 0;

void WriteAll(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(1, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void SaveAndExit(int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_saveDelayMs));
    std::ofstream(g_torrent + ".saved") << "saved\n";
    _exit(7);
}

void Sleep(int ms) {
    // Sleeps through signals that are ignored.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_torrent = argv[1];
    std::vector<std::string> lines;
    {
        std::ifstream script(g_torrent);
        for (std::string l; std::getline(script, l);) lines.push_back(l);
    }
    bool listing = false;
    for (int i = 2; i < argc; ++i) listing = listing || std::string(argv[i]) == "-S";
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
            WriteAll(rest + "\n");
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
                WriteAll("[#1 SIZE:" + std::to_string(i) + "B/100B(" + std::to_string(i) +
                         "%) SPD:1KiBs UP:0Bs]\n");
                Sleep(ms);
            }
        } else if (command == "sleep") {
            int ms = 0;
            in >> ms;
            Sleep(ms);
        } else if (command == "exit") {
            in >> exitCode;
        } else if (command == "crash") {
            std::signal(SIGABRT, SIG_DFL);
            std::abort();
        } else if (command == "ignore-term") {
            signal(SIGTERM, SIG_IGN);
        } else if (command == "save-on-term") {
            in >> g_saveDelayMs;
            signal(SIGTERM, SaveAndExit);
        } else if (command == "args") {
            std::ofstream out(g_torrent + ".args", std::ios::binary);
            for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
        } else if (command == "fds") {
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
        }
    }
    return exitCode;
}
