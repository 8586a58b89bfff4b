// The I/O runtime under the WebSocket client on a socket pair: handlers run
// in order through the loop, reads and writes complete through it, a read
// outlives a turn's end, the ends of the connection, and the teardown.
#include "ws/runtime.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

namespace tellsar::ws::io {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGenerous = std::chrono::seconds(10);

TEST(Runtime, TheLoopRunsHandlersInOrderAndStopsWhereOneInterrupts) {
    net::io_context services(1);
    Loop loop(services);
    std::vector<int> ran;
    loop.push(Callable<void()>([&] { ran.push_back(1); }));
    loop.push(Callable<void()>([&] {
        ran.push_back(2);
        loop.interrupt();
    }));
    loop.push(Callable<void()>([&, owned = std::make_unique<int>(3)] { ran.push_back(*owned); }));
    EXPECT_TRUE(loop.run_queued());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(loop.run_queued());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// One end of a socket pair as a stream on its own loop; `peer` is the other.
class RuntimeStream : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        stream = std::make_unique<FdStream>(FdStream::Attach{fds[0], &loop});
        peer = fds[1];
    }
    void TearDown() override {
        stream.reset();
        if (peer >= 0) ::close(peer);
    }
    void peer_send(const std::string& bytes) {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // Reads once into `buffer`, within the deadline.
    beast::error_code read_some(std::string& buffer, size_t most, Clock::time_point deadline, size_t& n) {
        buffer.assign(most, '\0');
        return run_op(loop, *stream, deadline, [&](auto handler) {
            stream->async_read_some(net::buffer(buffer), [&, handler](beast::error_code ec, size_t got) mutable {
                n = got;
                handler(ec);
            });
        });
    }

    net::io_context services{1};
    Loop loop{services};
    std::unique_ptr<FdStream> stream;
    int peer = -1;
};

TEST_F(RuntimeStream, BytesGoBothWaysThroughTheLoop) {
    const std::string hello = "hello";
    size_t sent = 0;
    auto ec = run_op(loop, *stream, Clock::now() + kGenerous, [&](auto handler) {
        stream->async_write_some(net::buffer(hello), [&, handler](beast::error_code e, size_t n) mutable {
            sent = n;
            handler(e);
        });
    });
    EXPECT_FALSE(ec);
    EXPECT_EQ(sent, 5u);
    char got[8];
    EXPECT_EQ(::recv(peer, got, sizeof got, 0), 5);
    EXPECT_EQ(std::string(got, 5), hello);

    // What one receive took comes out in as many reads as the reader asks.
    peer_send("abc");
    std::string buffer;
    size_t n = 0;
    EXPECT_FALSE(read_some(buffer, 2, Clock::now() + kGenerous, n));
    EXPECT_EQ(buffer.substr(0, n), "ab");
    EXPECT_FALSE(read_some(buffer, 2, Clock::now() + kGenerous, n));
    EXPECT_EQ(buffer.substr(0, n), "c");
}

// A read that the deadline cuts short stays pending: driving the loop again
// completes it once bytes arrive.
TEST_F(RuntimeStream, AReadOutlivesItsTurn) {
    std::string buffer(8, '\0');
    std::string got;
    bool done = false;
    stream->async_read_some(net::buffer(buffer), [&](beast::error_code ec, size_t n) {
        EXPECT_FALSE(ec);
        got = buffer.substr(0, n);
        done = true;
    });
    EXPECT_FALSE(drive(loop, *stream, Clock::now() + std::chrono::milliseconds(20), done));
    EXPECT_FALSE(done);
    peer_send("late");
    EXPECT_TRUE(drive(loop, *stream, Clock::now() + kGenerous, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(got, "late");
}

TEST_F(RuntimeStream, EndsOfTheConnection) {
    std::string buffer;
    size_t n = 0;
    // Bytes the peer sent before it closed are read before the end.
    peer_send("x");
    ::close(peer);
    peer = -1;
    EXPECT_FALSE(read_some(buffer, 8, Clock::now() + kGenerous, n));
    EXPECT_EQ(buffer.substr(0, n), "x");
    EXPECT_EQ(read_some(buffer, 8, Clock::now() + kGenerous, n), net::error::eof);
}

TEST_F(RuntimeStream, EndingFromTheReaderDropsWhatIsStillInFlight) {
    std::string buffer;
    size_t n = 0;
    peer_send("abcdef");
    EXPECT_FALSE(read_some(buffer, 2, Clock::now() + kGenerous, n));
    stream->end();
    EXPECT_EQ(read_some(buffer, 8, Clock::now() + kGenerous, n), net::error::eof);
    EXPECT_EQ(n, 0u);
}

TEST_F(RuntimeStream, ShutdownFromAnotherThreadEndsAWaitingRead) {
    std::string buffer;
    size_t n = 0;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stream->shutdown();
    });
    EXPECT_EQ(read_some(buffer, 8, Clock::now() + kGenerous, n), net::error::eof);
    other.join();
}

// The client's teardown reads the peer's rest until it closes, then closes
// our side, and reports no error whichever way the peer's side went.
TEST_F(RuntimeStream, TeardownReadsToThePeersEndThenClosesOurSide) {
    peer_send(std::string(5000, 'r'));
    ::shutdown(peer, SHUT_WR);
    auto ec = run_op(loop, *stream, Clock::now() + kGenerous,
                     [&](auto handler) { async_teardown(beast::role_type::client, *stream, handler); });
    EXPECT_FALSE(ec);
    char c;
    EXPECT_EQ(::recv(peer, &c, 1, 0), 0);  // our side is closed
}

}  // namespace
}  // namespace tellsar::ws::io
