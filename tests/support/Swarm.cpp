#include "support/Swarm.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "support/ProgramFolder.h"
#include "support/TorrentMaker.h"

namespace quarvel::testing {

LocalTracker::LocalTracker(const std::filesystem::path& dir,
                           const std::vector<std::string>& infoHashes)
    : dir_(dir) {
    std::filesystem::create_directories(dir);
#ifdef _WIN32
    (void)infoHashes;
    // Written before the server starts, so an announce that comes before any peer is named gets an
    // empty list and not a 404.
    NamePeers({});
    server_ = std::make_unique<SeedServer>(dir);
    port_ = server_->Port();
#else
    port_ = FreeLoopbackPort();
    std::string list;
    for (const auto& h : infoHashes) list += h + "\n";
    WriteFile(dir / "whitelist", list);
    // The tracker changes its root to dir, so the list is named from there.
    WriteFile(dir / "opentracker.conf", "listen.tcp_udp 127.0.0.1:" + std::to_string(port_) +
                                            "\naccess.whitelist /whitelist\n");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"opentracker", "-f", Utf8Path(dir / "opentracker.conf"), "-d",
                                 Utf8Path(dir)},
        dir / "opentracker.log");
    if (!WaitForListener(port_, 5000)) throw std::runtime_error("the tracker does not listen");
#endif
}

LocalTracker::~LocalTracker() = default;

void LocalTracker::NamePeers(const std::vector<int>& ports) {
#ifdef _WIN32
    // SeedServer opens the file anew for each request, so new ports show from the next announce
    // on.
    WriteFile(dir_ / "announce", TrackerReply(ports));
#else
    (void)ports;
#endif
}

Seeder::Seeder(const std::filesystem::path& torrent, const std::filesystem::path& contentDir,
               const std::filesystem::path& log, const std::vector<std::string>& extra,
               int listenWithinMs)
    : port_(FreeLoopbackPort()) {
    std::vector<std::string> arguments{Utf8Path(RealTool()),
                                       "--no-conf",
                                       Utf8Path(torrent),
                                       "-V",
                                       "--seed-ratio=0.0",
                                       "--enable-dht=false",
                                       "--enable-dht6=false",
                                       "--bt-enable-lpd=false",
                                       "--enable-peer-exchange=false",
                                       "--listen-port=" + std::to_string(port_),
                                       "--dir=" + Utf8Path(contentDir),
                                       "--summary-interval=0",
                                       "--console-log-level=warn"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(arguments, log);
    // A seeder that has ended is not waited for: a long wait (a large torrent's check) would
    // otherwise run to its end for nothing.
    int code = -1;
    const bool listens = WaitForListener(port_, listenWithinMs, [&] {
        return (code = process_->Wait(std::chrono::milliseconds(0))) >= 0;
    });
    if (code >= 0)
        throw std::runtime_error("the seeder ended (exit code " + std::to_string(code) +
                                 ") before it listened");
    if (!listens) throw std::runtime_error("the seeder does not listen");
}

}  // namespace quarvel::testing
