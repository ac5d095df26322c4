#include "support/SeedServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quarvel::testing {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr int kNoSignal = 0;
constexpr int kBothWays = SD_BOTH;
void CloseSocket(Socket s) {
    closesocket(s);
}
Socket NewSocket() {
    // Winsock must be started before the first socket is made. The static runs this once, even
    // when several threads arrive together.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
Socket Accept(Socket listener) {
    return accept(listener, nullptr, nullptr);
}
#else
using Socket = int;
// A send to a connection the client has closed then fails with an error instead of raising
// SIGPIPE, which by default ends the process.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kBothWays = SHUT_RDWR;
void CloseSocket(Socket s) {
    close(s);
}
Socket NewSocket() {
    // Close-on-exec keeps programs started by the tests from inheriting the socket and holding its
    // port after it is closed here.
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
Socket Accept(Socket listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
#endif

// Sockets are kept as intptr_t so that the header needs no system socket type. A stored -1
// converts back to the invalid socket on both systems.
Socket S(std::intptr_t id) {
    return static_cast<Socket>(id);
}

// send may take fewer bytes than offered, so the loop goes on from where it stopped. One call
// offers at most 1 MiB, which fits the int used for the size. On false, part of the data may
// already have gone out.
bool SendAll(std::intptr_t socket, const char* data, std::size_t size) {
    while (size > 0) {
        int n = static_cast<int>(send(
            S(socket), data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), kNoSignal));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string UrlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must exist: in "a%20" the size is 4 and i is 1, so 3 < 4 holds and a
        // space comes out. In "a%2" the test fails and the '%' is copied as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A socket listening on 127.0.0.1 only, at port (0: any free one); port is set to the one bound.
std::intptr_t ListenOnLoopback(int& port, int backlog, const char* what) {
    const std::intptr_t listener = static_cast<std::intptr_t>(NewSocket());
    int one = 1;
    setsockopt(S(listener), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(S(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(S(listener), backlog) != 0) {
        throw std::runtime_error(std::string(what) + " cannot listen");
    }
    socklen_t length = sizeof address;
    // For port 0 the system has chosen the number, so it is read back from the bound socket.
    getsockname(S(listener), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// Ends the wait of the thread that accepts on the listener, and closes it.
void StopListening(std::intptr_t listener, std::thread& acceptor) {
    // Either ends the wait in accept, depending on the system.
    shutdown(S(listener), kBothWays);
#ifdef _WIN32
    // Closing must come before the join here, as it is what makes a blocked accept return.
    CloseSocket(S(listener));
    acceptor.join();
#else
    // The shutdown has already ended the wait. Closing only after the join keeps the descriptor's
    // number from being given to something else while the thread may still use it.
    acceptor.join();
    CloseSocket(S(listener));
#endif
}

}  // namespace

// Uses the compact form of six bytes a peer: four for the address, then the port with its high
// byte first, so 6881 (0x1ae1) ends in 1a e1. Two peers give "5:peers12:" and twelve bytes, none
// gives "5:peers0:". The bytes are appended as a list because a string literal would stop at its
// first zero.
std::string TrackerReply(const std::vector<int>& peerPorts) {
    std::string peers;
    for (int port : peerPorts)
        peers += {'\x7f',
                  '\0',
                  '\0',
                  '\x01',
                  static_cast<char>(port >> 8),
                  static_cast<char>(port & 0xff)};
    return "d8:intervali30e5:peers" + std::to_string(peers.size()) + ":" + peers + "e";
}

TorrentLayout SingleFileLayout(const std::string& name, std::size_t size, uint32_t seed) {
    TorrentLayout layout;
    layout.name = name;
    layout.singleFile = true;
    layout.pieceLength = 256 * 1024;
    layout.files = {{name, RandomBytes(size, seed)}};
    return layout;
}

TorrentLayout PublishWebSeed(const SeedServer& server, TorrentLayout layout,
                             const std::filesystem::path& torrentFile) {
    WriteContent(layout, server.Root());
    // The address has to be in the layout before MakeTorrent reads it. A folder passes an empty
    // path, which leaves just the server's root with its closing slash.
    layout.urlList = {server.Url(layout.singleFile ? layout.name : "")};
    WriteFile(torrentFile, MakeTorrent(layout));
    return layout;
}

bool WaitForListener(int port, int timeoutMs, const std::function<bool()>& ended) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ended && ended()) return false;
        Socket s = NewSocket();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        CloseSocket(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int FreeLoopbackPort() {
    Socket s = NewSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    // Closing gives the port up so that the caller's program can bind it. Nothing reserves it from
    // here on, so it should be taken soon.
    CloseSocket(s);
    return ntohs(address.sin_port);
}

std::string UrlEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 0x7f positive, as isalnum and the table index need: é is
    // c3 a9 in UTF-8 and becomes %C3%A9.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

SeedServer::SeedServer(std::filesystem::path root, int port) : root_(std::move(root)), port_(port) {
    // port_ goes in as the port asked for and comes back as the one bound. The thread starts after
    // that because AcceptLoop uses listener_ at once.
    listener_ = ListenOnLoopback(port_, 64, "seed server");
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

SeedServer::~SeedServer() {
    stopping_ = true;
    StopListening(listener_, acceptor_);
    // With the accepting thread joined, no client or worker can be added any more. The workers are
    // moved out and joined without the lock, because each of them takes mutex_ at the end of
    // Serve.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (std::intptr_t c : clients_) {
            // Wakes a worker blocked in recv or send. A -1 is skipped, as that connection is
            // closed and its number may belong to another socket.
            if (c != -1) shutdown(S(c), kBothWays);
        }
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

std::vector<std::string> SeedServer::Targets() const {
    // The list is copied under the lock, so the caller can read it while workers go on adding.
    std::lock_guard lock(mutex_);
    return targets_;
}

std::string SeedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + UrlEncodePath(path);
}

void SeedServer::SetRate(uint64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    rate_ = bytesPerSecond;
    // paceClock_ counts from start_, so both are reset together; time booked at the old rate then
    // does not delay chunks at the new one.
    start_ = std::chrono::steady_clock::now();
    paceClock_ = 0;
}

void SeedServer::Pace(std::size_t bytes) {
    double due;
    {
        std::lock_guard lock(mutex_);
        if (rate_ == 0) return;
        double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // All connections book time on one clock, which holds their sum to the rate. At 32768
        // bytes a second a chunk of 16384 adds 0.5 s, so two workers arriving together at 0 are
        // due at 0.5 s and 1.0 s. The max drops idle time, which would otherwise allow a burst to
        // catch up.
        paceClock_ =
            std::max(paceClock_, now) + static_cast<double>(bytes) / static_cast<double>(rate_);
        due = paceClock_;
    }
    auto until = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(due));
    // Sleeps in short steps and without the lock, so that a stopping server ends the wait quickly
    // and other workers can book meanwhile.
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SeedServer::AcceptLoop() {
    while (!stopping_) {
        Socket accepted = Accept(S(listener_));
        auto client = static_cast<std::intptr_t>(accepted);
        if (accepted == static_cast<Socket>(-1)) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        // Listed before the worker starts, since Serve looks for this entry to mark it closed.
        clients_.push_back(client);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

void SeedServer::Hold(const std::string& relative, std::string content) {
    std::lock_guard lock(mutex_);
    held_[relative] = std::move(content);
}

void SeedServer::Serve(std::intptr_t client) {
    std::string request;
    char buffer[8192];
    // One request a connection: every answer closes it.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = static_cast<int>(recv(S(client), buffer, sizeof buffer, 0));
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t lineEnd = request.find("\r\n");
    std::string line = request.substr(0, lineEnd);
    std::string method = line.substr(0, line.find(' '));
    // "GET /a%20b?x=1 HTTP/1.1" gives the method GET and the target /a%20b?x=1. A connection that
    // sent nothing gives an empty target, which is recorded too.
    std::size_t pathStart = line.find(' ') + 1;
    std::string target = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
    }
    // The query is cut off before decoding, so an encoded question mark (%3F) stays part of the
    // name.
    std::string relative = UrlDecode(target.substr(0, target.find('?')));
    while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    std::filesystem::path file =
        root_ / std::filesystem::u8path(relative);  // UTF-8 on every system

    std::error_code error;
    std::ifstream in;
    std::istringstream held;
    bool isHeld = false;
    {
        std::lock_guard lock(mutex_);
        if (auto found = held_.find(relative); found != held_.end()) {
            // Held content goes before a file of the same name. It is copied into the stream under
            // the lock, so Hold can replace the entry while this answer is being sent.
            held.str(found->second);
            isHeld = true;
        }
    }
    if (!isHeld && relative.find("..") == std::string::npos &&
        std::filesystem::is_regular_file(file, error))
        in.open(file, std::ios::binary);
    std::istream& source = isHeld ? static_cast<std::istream&>(held) : in;
    if (!isHeld && !in) {
        std::string answer =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(client, answer.data(), answer.size());
    } else {
        uint64_t size = isHeld ? held.str().size() : std::filesystem::file_size(file, error);
        // last is inclusive, as in a Range header. The check for 0 keeps size - 1 from wrapping
        // around on empty content.
        uint64_t first = 0, last = size == 0 ? 0 : size - 1;
        bool ranged = false;
        std::size_t range = request.find("\r\nRange: bytes=");
        if (range == std::string::npos) range = request.find("\r\nrange: bytes=");
        if (range != std::string::npos) {
            // 15 is the length of the header's start with its leading line break, so "100-199"
            // remains. The search for the line's end begins 2 further on to pass that same break.
            // An open end, as in "100-", leaves last at the end of the content, and a larger one
            // is cut back to it.
            std::string layout =
                request.substr(range + 15, request.find("\r\n", range + 2) - range - 15);
            std::size_t dash = layout.find('-');
            first = std::stoull(layout.substr(0, dash));
            if (dash + 1 < layout.size())
                last = std::min<uint64_t>(std::stoull(layout.substr(dash + 1)), last);
            ranged = true;
        }
        // Both ends count: 100-199 makes 199 - 100 + 1 = 100 bytes. A start past the end gives 0
        // instead of wrapping around.
        uint64_t length = first <= last && size > 0 ? last - first + 1 : 0;
        std::string head = std::string("HTTP/1.1 ") + (ranged ? "206 Partial Content" : "200 OK") +
                           "\r\nContent-Length: " + std::to_string(length) +
                           (ranged ? "\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                         std::to_string(last) + "/" + std::to_string(size)
                                   : "") +
                           "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        bool ok = SendAll(client, head.data(), head.size());
        // HEAD gets the same headers, with the length a GET would have, but no body.
        if (method == "GET") {
            std::vector<char> chunk(64 * 1024);
            uint64_t at = first;
            while (ok && length > 0 && !stopping_) {
                // Smaller chunks under a limit spread the bytes more evenly. The rate is looked at
                // on each turn, so SetRate also acts on a transfer under way.
                std::size_t want = static_cast<std::size_t>(
                    std::min<uint64_t>(length, rate_ ? 16 * 1024 : chunk.size()));
                source.seekg(static_cast<std::streamoff>(at));
                source.read(chunk.data(), static_cast<std::streamsize>(want));
                std::streamsize n = source.gcount();
                if (n <= 0) break;
                Pace(static_cast<std::size_t>(n));
                ok = SendAll(client, chunk.data(), static_cast<std::size_t>(n));
                // Counts body bytes only, and a chunk only once the system has taken all of it.
                if (ok) served_ += static_cast<uint64_t>(n);
                at += static_cast<uint64_t>(n);
                length -= static_cast<uint64_t>(n);
            }
        }
    }
    // The lock is held to the end of the function, so marking the entry and closing the socket are
    // one step for the destructor, which shuts down the sockets still listed.
    std::lock_guard lock(mutex_);
    for (auto& c : clients_) {
        if (c == client) c = -1;
    }
    shutdown(S(client), kBothWays);
    CloseSocket(S(client));
}

}  // namespace quarvel::testing

namespace quarvel::testing {

namespace {

bool ReceiveAll(std::intptr_t socket, char* data, std::size_t size) {
    while (size > 0) {
        int n = static_cast<int>(recv(S(socket), data, static_cast<int>(size), 0));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string BigEndian32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// An extension-protocol message: length, id 20, the extended id, the payload.
std::string Extended(int extendedId, const std::string& payload) {
    // The length counts the two id bytes and the payload but not itself: a payload of 10 bytes
    // gives 12.
    return BigEndian32(static_cast<uint32_t>(payload.size() + 2)) + char(20) +
           static_cast<char>(extendedId) + payload;
}

}  // namespace

LyingPeer::LyingPeer(const std::string& infoHash, std::string otherInfo)
    : infoHash_(infoHash), otherInfo_(std::move(otherInfo)) {
    listener_ = ListenOnLoopback(port_, 8, "the peer");
    thread_ = std::thread([this] {
        while (!stopping_) {
            Socket client = Accept(S(listener_));
            // Looked at right after accept, so that a connection arriving while the peer stops is
            // closed and not served.
            if (stopping_) {
                if (client != static_cast<Socket>(-1)) CloseSocket(client);
                break;
            }
            if (client == static_cast<Socket>(-1)) continue;
            {
                std::lock_guard lock(mutex_);
                // Made known under the lock so that the destructor can shut it down and wake a
                // Serve waiting in recv.
                client_ = static_cast<std::intptr_t>(client);
            }
            Serve(static_cast<std::intptr_t>(client));
            // Clearing and closing under one lock keeps the destructor from shutting down a number
            // that is already closed.
            std::lock_guard lock(mutex_);
            client_ = -1;
            CloseSocket(client);
        }
    });
}

LyingPeer::~LyingPeer() {
    stopping_ = true;
    {
        std::lock_guard lock(mutex_);
        if (client_ != -1) shutdown(S(client_), kBothWays);
    }
    StopListening(listener_, thread_);
}

void LyingPeer::Serve(std::intptr_t client) {
    char handshake[68];
    if (!ReceiveAll(client, handshake, sizeof handshake)) return;
    // In the 68 bytes the info hash starts at 28 and the peer id at 48. A handshake for another
    // hash ends the connection without a reply.
    if (std::string(handshake + 28, 20) != infoHash_) return;
    // Starting from a copy of the other side's handshake brings the protocol name and the info
    // hash along.
    std::string reply(handshake, 68);
    reply[20 + 5] = 0x10;  // the extension protocol, nothing else
    reply.replace(48, 20, "-QT0001-lyingpeer000");
    // Takes 3 as this side's id for ut_metadata, the id that requests must carry in message[1]
    // below. The size given is that of the other dictionary.
    const std::string ours =
        "d1:md11:ut_metadatai3ee13:metadata_sizei" + std::to_string(otherInfo_.size()) + "ee";
    reply += Extended(0, ours);
    if (!SendAll(client, reply.data(), reply.size())) return;
    int theirs = 0;  // the id the other side gave ut_metadata
    while (!stopping_) {
        char head[4];
        if (!ReceiveAll(client, head, 4)) return;
        const uint32_t length = static_cast<uint32_t>(static_cast<unsigned char>(head[0])) << 24 |
                                static_cast<uint32_t>(static_cast<unsigned char>(head[1])) << 16 |
                                static_cast<uint32_t>(static_cast<unsigned char>(head[2])) << 8 |
                                static_cast<unsigned char>(head[3]);
        // Bounds the memory one message can claim; anything over 1 MiB ends the connection.
        if (length > (1u << 20)) return;
        std::string message(length, '\0');
        if (length > 0 && !ReceiveAll(client, message.data(), length)) return;
        // Keep-alives (length 0) and messages of other kinds are skipped only after they are read
        // whole, so the next length is found in the right place.
        if (length < 2 || message[0] != 20) continue;
        const std::string payload = message.substr(2);
        if (message[1] == 0) {
            const std::size_t at = payload.find("11:ut_metadatai");
            // 15 is the length of the searched text, so atoi starts at the number and stops at the
            // 'e': "11:ut_metadatai2e" gives 2. Until an id has come, theirs is 0 and requests get
            // no answer.
            if (at != std::string::npos) theirs = std::atoi(payload.c_str() + at + 15);
        } else if (message[1] == 3 && theirs > 0 &&
                   payload.find("8:msg_typei0e") != std::string::npos) {
            // Every piece request gets the whole other dictionary (it fits one 16 KiB piece).
            const std::string data =
                Extended(theirs, "d8:msg_typei1e5:piecei0e10:total_sizei" +
                                     std::to_string(otherInfo_.size()) + "ee" + otherInfo_);
            if (!SendAll(client, data.data(), data.size())) return;
            ++sent_;
        }
    }
}

}  // namespace quarvel::testing
