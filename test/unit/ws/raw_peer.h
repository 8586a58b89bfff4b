// A WebSocket server cut by hand on a raw TCP socket, for one connection:
// whatever bytes a test or a fuzzer wants the client to meet.
#pragma once

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace tellsar::ws::testing {

// Writes all of `bytes`; false once the client has gone.
inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads and drops what the client sends until it ends the connection.
inline void drain(int fd) {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
}

// Polls `done` every millisecond, 10 s at most; whether it came true.
template <class Done>
bool poll_until(Done&& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until all that was written to `fd` has reached the other side's
// kernel (sent and acknowledged); false if some has not.
inline bool wait_until_received(int fd) {
    bool failed = false;
    const bool sent = poll_until([&] {
        int left = 0;
        failed = ::ioctl(fd, SIOCOUTQ, &left) != 0;
        return failed || left == 0;
    });
    return sent && !failed;
}

// Makes the close of `fd` a reset (RST) instead of an orderly end.
inline void reset_on_close(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

// The port at the other end of `fd`.
inline uint16_t peer_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Waits until the IPv4 connection from local port `from` to
// `to` has left the kernel's table, as it does once a reset has reached it;
// false if it is still there.
inline bool wait_until_gone(uint16_t from, uint16_t to) {
    char local[8], remote[8];
    std::snprintf(local, sizeof local, ":%04X", from);
    std::snprintf(remote, sizeof remote, ":%04X", to);
    const auto gone = [&] {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, l, r;
            fields >> slot >> l >> r;
            if (l.ends_with(local) && r.ends_with(remote)) return false;
        }
        return true;
    };
    return poll_until(gone);
}

// The 101 answer to `request`, with the accept value its key asks for.
inline std::string upgrade_answer(const std::string& request) {
    std::string key;
    for (std::string_view name : {"Sec-WebSocket-Key: ", "sec-websocket-key: "}) {
        const size_t at = request.find(name);
        if (at == std::string::npos) continue;
        const size_t from = at + name.size();
        key = request.substr(from, request.find("\r\n", from) - from);
    }
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char accept[64];
    const int n = EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           std::string(reinterpret_cast<char*>(accept), static_cast<size_t>(n)) + "\r\n\r\n";
}

// Listens on 127.0.0.1; its thread takes one connection, reads the request
// and hands both to `script`, then closes the connection.
class RawPeer {
public:
    using Script = std::function<void(int fd, const std::string& request)>;

    explicit RawPeer(Script script) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 1);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            // The client sends nothing after its request until it is answered.
            std::string request;
            char buf[4096];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                request.append(buf, static_cast<size_t>(n));
            script(fd, request);
            ::close(fd);
        });
    }
    ~RawPeer() {
        thread_.join();
        ::close(listen_fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    uint16_t port = 0;

private:
    int listen_fd_ = -1;
    std::thread thread_;
};

}  // namespace tellsar::ws::testing
