#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SeedServer.h"

// A BitTorrent swarm on this machine for tests: a tracker and a real seeding tool, both on
// 127.0.0.1, started and stopped by the test.
namespace quarvel::testing {

// On Linux a real tracker (opentracker), which learns its peers from their announces; on
// Windows, where there is none to run, an HTTP tracker that answers every announce with the
// peers named by NamePeers (the tool's announces and the peer protocol are the same either way).
class LocalTracker {
  public:
    // Serves only the listed torrents (hex info hashes), as Debian's opentracker requires.
    LocalTracker(const std::filesystem::path& dir, const std::vector<std::string>& infoHashes);
    ~LocalTracker();
    std::string AnnounceUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/announce";
    }
    // The peers the tracker names where it does not learn them itself.
    void NamePeers(const std::vector<int>& ports);

  private:
    std::filesystem::path dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<SeedServer> server_;
};

// The real tool seeding the content in contentDir, checked against the torrent first.
class Seeder {
  public:
    // extra: more of the tool's options ("--index-out=1=content.bin" for content whose name the
    // test's own system cannot hold).
    // listenWithinMs: how long its check of the content may take before it listens.
    Seeder(const std::filesystem::path& torrent, const std::filesystem::path& contentDir,
           const std::filesystem::path& log, const std::vector<std::string>& extra = {},
           int listenWithinMs = 20000);
    int Port() const { return port_; }

  private:
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace quarvel::testing
