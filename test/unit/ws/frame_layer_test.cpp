// The layer under the WebSocket stream over a scripted transport: a close
// frame that cannot be written counts as written, any other frame's failure
// stands, and frames are told apart however the writes cut them.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <string>
#include <vector>

#include "ws/streams.h"

namespace tellsar::ws::io {
namespace {

// Takes at most the scripted number of bytes per write; -1 fails the write
// as a reset connection does.
class ScriptedTransport {
public:
    using executor_type = LoopExecutor;
    ScriptedTransport(Loop& loop, std::deque<int> script) : loop_(&loop), script_(std::move(script)) {}
    executor_type get_executor() noexcept { return LoopExecutor(*loop_); }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                beast::error_code ec = net::error::connection_reset;
                std::size_t n = 0;
                if (!script_.empty() && script_.front() >= 0) {
                    ec = {};
                    n = std::min<std::size_t>(static_cast<std::size_t>(script_.front()), net::buffer_size(b));
                }
                if (!script_.empty()) script_.pop_front();
                loop_->push(Callable<void()>([h = std::move(handler), ec, n]() mutable { h(ec, n); }));
            },
            token, buffers);
    }

private:
    Loop* loop_;
    std::deque<int> script_;
};

// Client frames, masked with a zero key.
std::string masked(unsigned char first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    if (payload.size() < 126) {
        f += static_cast<char>(0x80 | payload.size());
    } else {
        f += '\xfe';
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xff);
    }
    return f + std::string(4, '\0') + payload;
}

TEST(FrameLayer, OnlyACloseFrameThatCannotGoOutCountsAsWritten) {
    const std::string close = masked(0x88, "\x03\xea");
    const std::string pong = masked(0x8a, "p");
    const std::string binary = masked(0x82, std::string(300, 'b'));
    const std::string binary_of_closes = masked(0x82, std::string(300, '\x88'));
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // each with a write of its own, as the stream writes them
        std::deque<int> script;
        std::vector<bool> failed;
    };
    const Case cases[] = {
        {"a close frame", {close}, {-1}, {false}},
        {"a close frame cut after 3 bytes", {close}, {3, -1}, {false}},
        {"a pong", {pong}, {-1}, {true}},
        {"a pong whose payload begins as a close frame, cut after its header",
         {masked(0x8a, std::string("\x88\x02\x03\xea", 4))}, {6, -1}, {true}},
        {"a pong written whole, then a close frame", {pong, close}, {100, -1}, {false, false}},
        {"a message of 300 bytes in two cuts, then a close frame", {binary, close}, {100, 1000, -1}, {false, false}},
        {"a message of 300 bytes that look like close frames, cut twice", {binary_of_closes}, {100, 100, -1}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::io_context services(1);
        Loop loop(services);
        FrameLayer<ScriptedTransport> layer(loop, c.script);
        layer.upgraded();
        std::vector<bool> failed;
        for (const std::string& frame : c.frames) {
            bool done = false;
            net::async_write(layer, net::buffer(frame), [&](beast::error_code ec, std::size_t n) {
                failed.push_back(ec.failed());
                if (!ec) {
                    EXPECT_EQ(n, frame.size());
                }
                done = true;
            });
            loop.run_queued();
            ASSERT_TRUE(done);
        }
        EXPECT_EQ(failed, c.failed);
    }
}

}  // namespace
}  // namespace tellsar::ws::io
