// The client against a hand-cut server, where a bound of the client's own is
// what the test shows (shortened here; the JavaScript tests meet the real ones).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// The first thing a read tells of the connection (10 s at most).
ReadEvent first_event(Socket& socket) {
    const auto start = std::chrono::steady_clock::now();
    ReadEvent ev;
    while (ev.kind == ReadEvent::Kind::TimedOut && std::chrono::steady_clock::now() - start < 10s) ev = socket.read(30ms);
    return ev;
}

// A server that takes the connection and never answers: the TLS handshake
// and the upgrade each end at the bound.
TEST(Client, AHandshakeWithoutAnAnswerEndsAtItsBound) {
    struct Case {
        const char* scheme;
        const char* error;
    } cases[] = {
        {"ws", "Handshake failed: timed out waiting for an answer"},
        {"wss", "TLS error: The socket was closed due to a timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        RawPeer peer([](int fd, const std::string&) { testing::drain(fd); });
        Endpoint endpoint = local(peer.port);
        endpoint.scheme = c.scheme;
        HandshakeOptions options;
        options.read_timeout = 200ms;
        const auto start = std::chrono::steady_clock::now();
        auto socket = connect(endpoint, options);
        ASSERT_FALSE(socket);
        EXPECT_EQ(socket.error().message, c.error);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    }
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
        const ReadEvent ev = first_event(**socket);
        EXPECT_EQ(ev.kind, c.kind) << ev.error;
        EXPECT_EQ(ev.close_code, c.code);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    }
}

// The code of the first frame the client sends, a masked close frame; 0 for
// anything else.
uint16_t close_code_sent(int fd) {
    std::string got;
    char buf[64];
    ssize_t n;
    while (got.size() < 8 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    if (got.size() < 8 || static_cast<unsigned char>(got[0]) != 0x88 || (got[1] & 0x7f) < 2) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(got[6 + i] ^ got[2 + i]); };
    return static_cast<uint16_t>(byte(0) << 8 | byte(1));
}

// A close frame is answered with its own code when an endpoint may send it,
// and with 1002 (protocol error) otherwise.
TEST(Client, ACloseFrameIsAnsweredWithItsCodeOrRefused) {
    struct Case {
        uint16_t code;
        bool sendable;
    };
    const Case cases[] = {
        {1000, true}, {1001, true}, {1011, true}, {3000, true}, {4000, true}, {4999, true},
        {999, false}, {1005, false}, {1006, false}, {1015, false}, {5000, false}, {65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint16_t answered = 0;
        ReadEvent ev;
        {
            RawPeer peer([&](int fd, const std::string& request) {
                const char frame[] = {'\x88', '\x02', static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xff)};
                testing::write_all(fd, testing::upgrade_answer(request) + std::string(frame, sizeof frame));
                answered = close_code_sent(fd);
                testing::drain(fd);
            });
            HandshakeOptions options;
            options.close_timeout = 200ms;
            auto socket = connect(local(peer.port), options);
            ASSERT_TRUE(socket) << socket.error().message;
            ev = first_event(**socket);
        }  // the socket goes first, which ends the peer's drain
        EXPECT_EQ(answered, c.sendable ? c.code : 1002);
        if (c.sendable) {
            EXPECT_EQ(ev.kind, ReadEvent::Kind::Close) << ev.error;
            EXPECT_EQ(ev.close_code, c.code);
        } else {
            EXPECT_EQ(ev.kind, ReadEvent::Kind::OtherError);
            EXPECT_FALSE(ev.error.empty());
        }
    }
}

// What the connection ends with, past pings and pongs (10 s at most).
ReadEvent end_event(Socket& socket) {
    using K = ReadEvent::Kind;
    const auto start = std::chrono::steady_clock::now();
    ReadEvent ev;
    do {
        ev = socket.read(30ms);
    } while ((ev.kind == K::TimedOut || ev.kind == K::Ping || ev.kind == K::Pong) &&
             std::chrono::steady_clock::now() - start < 10s);
    return ev;
}

// The server sends `frame` once we hold the socket, then resets the
// connection, or (no reset) leaves it open for the closing bound to end.
// The frame and then the reset have reached our side before it reads, so
// whatever it writes in answer fails.
ReadEvent end_after(const std::string& frame, bool reset) {
    std::promise<void> connected;
    std::promise<uint16_t> sent;  // our port, once the frame has arrived
    RawPeer peer([&](int fd, const std::string& request) {
        testing::write_all(fd, testing::upgrade_answer(request));
        connected.get_future().wait_for(10s);
        testing::write_all(fd, frame);
        if (!reset) {
            sent.set_value(0);
            testing::drain(fd);
            return;
        }
        if (!testing::wait_until_received(fd)) ADD_FAILURE() << "the frame did not arrive";
        testing::reset_on_close(fd);
        sent.set_value(testing::peer_port(fd));
    });  // the peer's close of the connection is the reset
    HandshakeOptions options;
    options.close_timeout = 200ms;
    auto socket = connect(local(peer.port), options);
    connected.set_value();
    if (!socket) {
        ADD_FAILURE() << socket.error().message;
        return {};
    }
    auto port = sent.get_future();
    if (port.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the peer did not send";
        return {};
    }
    if (reset && !testing::wait_until_gone(port.get(), peer.port)) ADD_FAILURE() << "the reset did not arrive";
    return end_event(**socket);
}

// A frame the stream refuses, with a reset right behind it: the close frame
// the stream answers with cannot go out, and the end is the violation's all
// the same, as without the reset. A reset alone, or after a close 1000 or a
// ping, stays what it is.
TEST(Client, AResetRightAfterAFrameLeavesTheEndToTheFrame) {
    using K = ReadEvent::Kind;
    struct Case {
        const char* name;
        std::string frame;
        K kind;
        std::optional<uint16_t> code;
    };
    const Case cases[] = {
        {"close 999", std::string("\x88\x02\x03\xe7", 4), K::OtherError, {}},
        {"close 1005", std::string("\x88\x02\x03\xed", 4), K::OtherError, {}},
        {"close 1016", std::string("\x88\x02\x03\xf8", 4), K::OtherError, {}},
        {"close 2999", std::string("\x88\x02\x0b\xb7", 4), K::OtherError, {}},
        {"close 5000", std::string("\x88\x02\x13\x88", 4), K::OtherError, {}},
        {"a close frame of 1 byte", std::string("\x88\x01\x03", 3), K::OtherError, {}},
        {"a masked frame", std::string("\x81\x81\x01\x02\x03\x04\x60", 7), K::OtherError, {}},
        {"RSV bits", std::string("\xc1\x01\x61", 3), K::OtherError, {}},
        {"an unknown opcode", std::string("\x83\x01\x61", 3), K::OtherError, {}},
        {"a message over 16 MiB", std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), K::OtherError, {}},
        {"invalid UTF-8 in a text", std::string("\x81\x02\xff\xfe", 4), K::OtherError, {}},
        {"a fragmented ping", std::string("\x09\x01\x70", 3), K::OtherError, {}},
        {"nothing", "", K::Reset, {}},
        {"close 1000", std::string("\x88\x02\x03\xe8", 4), K::Close, 1000},
        {"a ping", std::string("\x89\x01\x70", 3), K::Reset, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadEvent ev = end_after(c.frame, /*reset=*/true);
        EXPECT_EQ(ev.kind, c.kind) << ev.error;
        EXPECT_EQ(ev.close_code, c.code);
        if (c.kind != K::OtherError) continue;
        const ReadEvent alone = end_after(c.frame, /*reset=*/false);
        EXPECT_EQ(alone.kind, K::OtherError);
        EXPECT_EQ(ev.error, alone.error);
    }
}

}  // namespace
}  // namespace tellsar::ws
