// The client against a hand-cut server, where a bound of the client's own is
// what the test shows (shortened here; the JavaScript tests meet the real ones).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ws/client.h"
#include "ws/raw_peer.h"

namespace tellsar::ws {
namespace {

using namespace std::chrono_literals;
using testing::RawPeer;

Endpoint local(uint16_t port) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return {"ws", "127.0.0.1", port, host, "/", "ws://" + host + "/"};
}

TEST(Client, AHandshakeWithoutAnAnswerEndsAtItsBound) {
    RawPeer peer([](int fd, const std::string&) { testing::drain(fd); });
    HandshakeOptions options;
    options.read_timeout = 200ms;
    auto socket = connect(local(peer.port), options);
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().message, "Handshake failed: timed out waiting for an answer");
}

// After a close frame or a protocol error the server keeps TCP open: the
// closing handshake ends at its bound, and the read tells what ended it.
TEST(Client, AClosingHandshakeTheServerLeavesOpenEndsAtItsBound) {
    struct Case {
        const char* name;
        std::string frame;
        ReadEvent::Kind kind;
        std::optional<uint16_t> code;
    };
    const Case cases[] = {
        {"close 4000", std::string("\x88\x02\x0f\xa0", 4), ReadEvent::Kind::Close, 4000},
        {"a masked server frame", std::string("\x81\x81\x01\x02\x03\x04\x60", 7), ReadEvent::Kind::OtherError, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer([&](int fd, const std::string& request) {
            testing::write_all(fd, testing::upgrade_answer(request) + c.frame);
            testing::drain(fd);
        });
        HandshakeOptions options;
        options.close_timeout = 200ms;
        auto socket = connect(local(peer.port), options);
        ASSERT_TRUE(socket) << socket.error().message;
        const auto start = std::chrono::steady_clock::now();
        ReadEvent ev;
        while (ev.kind == ReadEvent::Kind::TimedOut && std::chrono::steady_clock::now() - start < 10s)
            ev = (*socket)->read(30ms);
        EXPECT_EQ(ev.kind, c.kind) << ev.error;
        EXPECT_EQ(ev.close_code, c.code);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    }
}

}  // namespace
}  // namespace tellsar::ws
