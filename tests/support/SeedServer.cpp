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
#include <cstring>
#include <fstream>
#include <stdexcept>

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
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kBothWays = SHUT_RDWR;
void CloseSocket(Socket s) {
    close(s);
}
Socket NewSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
Socket Accept(Socket listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
#endif

Socket S(std::intptr_t id) {
    return static_cast<Socket>(id);
}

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
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

int FreeLoopbackPort() {
    Socket s = NewSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    CloseSocket(s);
    return ntohs(address.sin_port);
}

std::string UrlEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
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

SeedServer::SeedServer(std::filesystem::path root, int port) : root_(std::move(root)) {
    listener_ = static_cast<std::intptr_t>(NewSocket());
    int one = 1;
    setsockopt(S(listener_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(S(listener_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(S(listener_), 64) != 0) {
        throw std::runtime_error("seed server cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(S(listener_), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

SeedServer::~SeedServer() {
    stopping_ = true;
    // Either ends the wait in accept, depending on the system.
    shutdown(S(listener_), kBothWays);
#ifdef _WIN32
    CloseSocket(S(listener_));
    acceptor_.join();
#else
    acceptor_.join();
    CloseSocket(S(listener_));
#endif
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (std::intptr_t c : clients_) {
            if (c != -1) shutdown(S(c), kBothWays);
        }
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

std::vector<std::string> SeedServer::Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::string SeedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + UrlEncodePath(path);
}

void SeedServer::SetRate(uint64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    rate_ = bytesPerSecond;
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
        paceClock_ =
            std::max(paceClock_, now) + static_cast<double>(bytes) / static_cast<double>(rate_);
        due = paceClock_;
    }
    auto until = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(due));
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
        clients_.push_back(client);
        workers_.emplace_back([this, client] { Serve(client); });
    }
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
    std::size_t pathStart = line.find(' ') + 1;
    std::string target = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
    }
    std::string relative = UrlDecode(target.substr(0, target.find('?')));
    while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    std::filesystem::path file = root_ / std::filesystem::u8path(relative);  // UTF-8 on every system

    std::error_code error;
    std::ifstream in;
    if (relative.find("..") == std::string::npos && std::filesystem::is_regular_file(file, error))
        in.open(file, std::ios::binary);
    if (!in) {
        std::string answer =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(client, answer.data(), answer.size());
    } else {
        uint64_t size = std::filesystem::file_size(file, error);
        uint64_t first = 0, last = size == 0 ? 0 : size - 1;
        bool ranged = false;
        std::size_t range = request.find("\r\nRange: bytes=");
        if (range == std::string::npos) range = request.find("\r\nrange: bytes=");
        if (range != std::string::npos) {
            std::string layout =
                request.substr(range + 15, request.find("\r\n", range + 2) - range - 15);
            std::size_t dash = layout.find('-');
            first = std::stoull(layout.substr(0, dash));
            if (dash + 1 < layout.size())
                last = std::min<uint64_t>(std::stoull(layout.substr(dash + 1)), last);
            ranged = true;
        }
        uint64_t length = first <= last && size > 0 ? last - first + 1 : 0;
        std::string head = std::string("HTTP/1.1 ") + (ranged ? "206 Partial Content" : "200 OK") +
                           "\r\nContent-Length: " + std::to_string(length) +
                           (ranged ? "\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                         std::to_string(last) + "/" + std::to_string(size)
                                   : "") +
                           "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n";
        bool ok = SendAll(client, head.data(), head.size());
        if (method == "GET") {
            std::vector<char> chunk(64 * 1024);
            uint64_t at = first;
            while (ok && length > 0 && !stopping_) {
                std::size_t want = static_cast<std::size_t>(
                    std::min<uint64_t>(length, rate_ ? 16 * 1024 : chunk.size()));
                in.seekg(static_cast<std::streamoff>(at));
                in.read(chunk.data(), static_cast<std::streamsize>(want));
                std::streamsize n = in.gcount();
                if (n <= 0) break;
                Pace(static_cast<std::size_t>(n));
                ok = SendAll(client, chunk.data(), static_cast<std::size_t>(n));
                if (ok) served_ += static_cast<uint64_t>(n);
                at += static_cast<uint64_t>(n);
                length -= static_cast<uint64_t>(n);
            }
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& c : clients_) {
        if (c == client) c = -1;
    }
    shutdown(S(client), kBothWays);
    CloseSocket(S(client));
}

}  // namespace quarvel::testing
