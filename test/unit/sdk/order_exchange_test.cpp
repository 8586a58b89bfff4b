// The two-step exchange when the signing step cannot run: the validation
// request has gone out, the signed one never does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/orders.h"

namespace tellsar::sdk {
namespace {

// Answers every request on 127.0.0.1 with `answer` and closes the connection;
// keeps the request lines.
class OneAnswerServer {
public:
    // Binds loopback with port 0 so the system picks a free port, then reads it back with
    // getsockname. If any step fails, port_ stays 0 and no serving thread starts.
    explicit OneAnswerServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept blocked in the serving thread, which then returns, so join can
    // finish.
    ~OneAnswerServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, since the serving thread appends to lines_
    // concurrently.
    std::vector<std::string> request_lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Handles one request per connection: reads up to the blank line that ends the headers, then
    // the body, records the request line, answers and closes.
    void serve() {
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string in;
            char buf[4096];
            size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
            }
            if (end != std::string::npos) {
                size_t length = 0;
                // The header is found only with this exact case and spacing. 16 is the length of
                // "Content-Length: ", so the number after it is parsed. Without the header the
                // body length is 0.
                if (auto at = in.find("Content-Length: "); at != std::string::npos)
                    length = std::stoul(in.substr(at + 16));
                // Keeps reading until the headers, the 4-byte separator and the body have all
                // arrived, so the client has finished sending before the answer goes out.
                while (in.size() < end + 4 + length) {
                    const ssize_t n = read(c, buf, sizeof buf);
                    if (n <= 0) break;
                    in.append(buf, static_cast<size_t>(n));
                }
                {
                    // The line is recorded before the answer is written, so by the time a client
                    // call returns, its request is already listed.
                    std::lock_guard lock(mutex_);
                    lines_.push_back(in.substr(0, in.find("\r\n")));
                }
                const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                        "Content-Length: " + std::to_string(answer_.size()) + "\r\n\r\n" + answer_;
                (void)!write(c, out.data(), out.size());
            }
            close(c);
        }
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(SignedExchange, NoCertificateStopsBeforeTheSignedPost) {
    // The validation answer carries an orderData text for the signing step. The handler has a
    // token and a national id but no certificate loaded, so signing cannot run.
    OneAnswerServer server(R"({"orderData":"text of {{idno}}"})");
    SdkHandler handler(server.url());
    handler.client.token = "token";
    handler.client.national_id = "A123456789";

    models::Order order;
    order.symbol = "2330";
    order.price = "580";
    order.quantity = 1000;
    auto placed = place_order(handler, "9801234", order);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message, "No certificate loaded: log in first");

    models::OrderRecord record;
    record.symbol = "2330";
    record.buySell = models::BSAction::Sell;
    auto modified = modify_order_quantity(handler, "9801234", record, 1000);
    ASSERT_FALSE(modified.ok());
    EXPECT_EQ(modified.error().message, "No certificate loaded: log in first");

    // Each call sent only its validation POST, so both stopped before any signed request went out.
    EXPECT_EQ(server.request_lines(), (std::vector<std::string>{"POST /api/Sdk/Order/ValidateOrder HTTP/1.1",
                                                                "POST /api/Sdk/Order/ValidateOrder HTTP/1.1"}));
}

}  // namespace
}  // namespace tellsar::sdk
