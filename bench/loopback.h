// Loopback HTTP for the benchmarks: a keep-alive server and the bare libcurl
// client that the layers are measured against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/agent.h"
#include "rounds.h"

namespace bench_support {

// One thread serves every connection and keeps it open, so the clients
// compared meet the same server. Each request (its body read by
// Content-Length) gets the 200 answer of the first route whose path appears in
// its request line.
class KeepAliveServer {
public:
    // (path, JSON body) pairs; the last one also answers every other request.
    explicit KeepAliveServer(std::vector<std::pair<std::string, std::string>> routes) {
        for (auto& [path, body] : routes)
            routes_.emplace_back(std::move(path), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                                      std::to_string(body.size()) + "\r\n\r\n" + body);
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listen_fd_, 16);
        std::thread([this] { loop(); }).detach();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    const std::string& reply_for(std::string_view head) const {
        const std::string_view line = head.substr(0, head.find("\r\n"));
        for (const auto& [path, reply] : routes_)
            if (line.find(path) != std::string_view::npos) return reply;
        return routes_.back().second;
    }

    static std::size_t content_length(std::string_view head) {
        for (std::string_view name : {"\r\nContent-Length: ", "\r\ncontent-length: "})
            if (auto at = head.find(name); at != std::string_view::npos)
                return std::strtoul(std::string(head.substr(at + name.size(), 20)).c_str(), nullptr, 10);
        return 0;
    }

    // Answers every complete request in `pending`; false when a write failed.
    bool answer(int fd, std::string& pending) const {
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const std::string_view head(pending.data(), end);
            const std::size_t total = end + 4 + content_length(head);
            if (pending.size() < total) return true;
            const std::string& reply = reply_for(head);
            if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return false;
            pending.erase(0, total);
        }
    }

    void loop() {
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        std::vector<std::string> pending{{}};
        char buf[8192];
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) return;
            for (std::size_t i = fds.size(); i-- > 0;) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (i == 0) {
                    int fd = accept(listen_fd_, nullptr, nullptr);
                    if (fd < 0) continue;
                    int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    fds.push_back({fd, POLLIN, 0});
                    pending.emplace_back();
                    continue;
                }
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                bool open = n > 0;
                if (open) {
                    pending[i].append(buf, static_cast<size_t>(n));
                    open = answer(fds[i].fd, pending[i]);
                }
                if (!open) {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    }

    std::vector<std::pair<std::string, std::string>> routes_;  // path, whole reply
    int listen_fd_ = -1;
    int port_ = 0;
};

// Whether a BareCurl's request may go on the connection of its last one.
enum class Connection { Kept, New };

// One request with libcurl alone, with the options and headers the HTTP layer
// sets; the answer's body is kept and its size checked. A request the HTTP
// layer sends at most once goes on a connection of its own, opened for it and
// closed after it: Connection::New does the same.
class BareCurl {
public:
    BareCurl(std::string url, std::vector<std::string> header_lines, std::optional<std::string> post_body = {},
             Connection connection = Connection::Kept)
        : url_(std::move(url)), post_body_(std::move(post_body)) {
        for (const auto& line : header_lines) headers_ = curl_slist_append(headers_, line.c_str());
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_PROXY, "");
        curl_easy_setopt(h_, CURLOPT_ACCEPT_ENCODING, "gzip, br");
        curl_easy_setopt(h_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h_, CURLOPT_USERAGENT, tellsar::http::kUserAgent);
        if (connection == Connection::New) {
            curl_easy_setopt(h_, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(h_, CURLOPT_FORBID_REUSE, 1L);
        }
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(h_, CURLOPT_URL, url_.c_str());
        if (post_body_) {
            curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body_->size()));
            curl_easy_setopt(h_, CURLOPT_POSTFIELDS, post_body_->data());
        }
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareCurl() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(h_);
    }
    BareCurl(const BareCurl&) = delete;
    BareCurl& operator=(const BareCurl&) = delete;

    // Stops the bench unless the answer is a 200 of `expected_size` bytes.
    const std::string& run(std::size_t expected_size) {
        body_.clear();
        long status = 0;
        if (curl_easy_perform(h_) != CURLE_OK) tellsar::bench::refuse("libcurl failed: " + url_);
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 || body_.size() != expected_size) tellsar::bench::refuse("unexpected answer: " + url_);
        return body_;
    }

private:
    CURL* h_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::optional<std::string> post_body_;
    std::string body_;
};

}  // namespace bench_support
