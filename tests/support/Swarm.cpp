#include "support/Swarm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::filesystem::path& log)
    : pid_(Spawn(argv, -1, log.string())) {
    if (pid_ == 0) throw std::runtime_error("cannot start " + argv[0]);
}

BackgroundProcess::~BackgroundProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

bool WaitForListener(int port, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

LocalTracker::LocalTracker(const std::filesystem::path& dir,
                           const std::vector<std::string>& infoHashes)
    : port_(FreeLoopbackPort()) {
    std::filesystem::create_directories(dir);
    std::string list;
    for (const auto& h : infoHashes) list += h + "\n";
    WriteFile(dir / "whitelist", list);
    // The tracker changes its root to dir, so the list is named from there.
    WriteFile(dir / "opentracker.conf", "listen.tcp_udp 127.0.0.1:" + std::to_string(port_) +
                                            "\naccess.whitelist /whitelist\n");
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"opentracker", "-f", (dir / "opentracker.conf").string(), "-d",
                                 dir.string()},
        dir / "opentracker.log");
    if (!WaitForListener(port_, 5000)) throw std::runtime_error("the tracker does not listen");
}

Seeder::Seeder(const std::filesystem::path& torrent, const std::filesystem::path& contentDir,
               const std::filesystem::path& log) {
    int port = FreeLoopbackPort();
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{
            QUARVEL_ARIA2C, "--no-conf", torrent.string(), "-V", "--seed-ratio=0.0", "--enable-dht=false",
            "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
            "--listen-port=" + std::to_string(port), "--dir=" + contentDir.string(),
            "--summary-interval=0", "--console-log-level=warn"},
        log);
    if (!WaitForListener(port, 10000)) throw std::runtime_error("the seeder does not listen");
}

}  // namespace quarvel::testing
