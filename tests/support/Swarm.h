#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A BitTorrent swarm on this machine for tests: a real tracker (opentracker) and a real seeding
// aria2c, both on 127.0.0.1, started and stopped by the test.
namespace quarvel::testing {

// A program run in the background with its output in a log file; stopped and reaped on scope end.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
};

bool WaitForListener(int port, int timeoutMs);

class LocalTracker {
  public:
    // Serves only the listed torrents (hex info hashes), as Debian's build requires.
    LocalTracker(const std::filesystem::path& dir, const std::vector<std::string>& infoHashes);
    int Port() const { return port_; }
    std::string AnnounceUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/announce";
    }

  private:
    int port_;
    std::unique_ptr<BackgroundProcess> process_;
};

class Seeder {
  public:
    // Seeds the content in contentDir, checked against the torrent first.
    Seeder(const std::filesystem::path& torrent, const std::filesystem::path& contentDir,
           const std::filesystem::path& log);

  private:
    std::unique_ptr<BackgroundProcess> process_;
};

}  // namespace quarvel::testing
