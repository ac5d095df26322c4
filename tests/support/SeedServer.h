#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TorrentMaker.h"

namespace quarvel::testing {

// A small HTTP server on 127.0.0.1 that serves the files of a folder as a web seed: GET and
// HEAD with byte ranges. It counts the body bytes it sends and can hold them to a rate, so a
// test can pause a download midway and see what a resumed one fetches again.
class SeedServer {
  public:
    // port 0: any free one. A given port lets a test stop a server and start it again where
    // its clients look for it.
    explicit SeedServer(std::filesystem::path root, int port = 0);
    ~SeedServer();
    SeedServer(const SeedServer&) = delete;
    SeedServer& operator=(const SeedServer&) = delete;

    int Port() const { return port_; }
    const std::filesystem::path& Root() const { return root_; }
    std::string Url(const std::string& path) const;  // path already relative, '/'-separated

    uint64_t ServedBytes() const { return served_.load(); }
    // The request targets (path and query) received so far, in order.
    std::vector<std::string> Targets() const;
    void ResetServedBytes() { served_ = 0; }
    // Bytes per second over all connections; 0 lifts the limit.
    void SetRate(uint64_t bytesPerSecond);
    // Serves content at relative (as Url takes it) from memory: names a folder of this system
    // cannot hold (a device name on Windows, two names that differ in case).
    void Hold(const std::string& relative, std::string content);

  private:
    void AcceptLoop();
    void Serve(std::intptr_t client);
    void Pace(std::size_t bytes);

    std::filesystem::path root_;
    std::intptr_t listener_ = -1;  // a socket
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> served_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::intptr_t> clients_;  // -1 once closed
    std::vector<std::string> targets_;
    std::map<std::string, std::string> held_;
    std::atomic<uint64_t> rate_{0};
    double paceClock_ = 0;  // seconds since start at which the paced bytes are due
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A BitTorrent peer on 127.0.0.1 that misbehaves on purpose: it takes connections for one info
// hash and answers requests for the torrent's metadata (the extension protocol's ut_metadata)
// with another torrent's info dictionary. Nothing else of the protocol.
class LyingPeer {
  public:
    LyingPeer(const std::string& infoHash /* 20 raw bytes */, std::string otherInfo);
    ~LyingPeer();
    LyingPeer(const LyingPeer&) = delete;
    LyingPeer& operator=(const LyingPeer&) = delete;
    int Port() const { return port_; }
    int PiecesSent() const { return sent_.load(); }

  private:
    void Serve(std::intptr_t client);

    std::string infoHash_;
    std::string otherInfo_;
    std::intptr_t listener_ = -1;
    std::intptr_t client_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> sent_{0};
    std::mutex mutex_;
    std::thread thread_;
};

// A tracker's answer to every announce, for a SeedServer to serve as a file: the peers at these
// ports of 127.0.0.1 (none: a tracker that knows no peer).
std::string TrackerReply(const std::vector<int>& peerPorts);

// A single file of size bytes (content from RandomBytes with seed), in pieces of 256 KiB.
TorrentLayout SingleFileLayout(const std::string& name, std::size_t size, uint32_t seed = 1);

// Publishes a torrent on a web seed: its content written into the server's folder, the server's
// address put into the layout as its web seed (a single file's names the file; a folder's ends
// in a slash and the tool adds the torrent's name and each file's path), and the torrent
// written to torrentFile. Returns the layout as published.
TorrentLayout PublishWebSeed(const SeedServer& server, TorrentLayout layout,
                             const std::filesystem::path& torrentFile);

// Whether something listens on the port of 127.0.0.1 within the time; waits no longer once
// ended says the one that was to listen has ended.
bool WaitForListener(int port, int timeoutMs, const std::function<bool()>& ended = {});

// A TCP port on 127.0.0.1 that nothing listens on now, for a peer or tracker to take.
int FreeLoopbackPort();

// Percent-encodes a path for a URL, keeping the slashes.
std::string UrlEncodePath(const std::string& path);

}  // namespace quarvel::testing
