// The WebSocket client of the notification connection: a blocking handshake
// (redirects followed by hand) and a reader that works in bounded turns, so a
// caller can give up the socket between reads without losing a partly
// received frame or TLS record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ws/settings.h"

namespace tellsar::ws {

// A parsed ws/wss URL, as the handshake needs it.
struct Endpoint {
    std::string scheme;       // "ws" or "wss"; anything else fails the handshake
    std::string host;         // name or address, IPv6 without brackets
    uint16_t port = 0;        // explicit or the scheme's default
    std::string host_header;  // host[:port] as the URL gives it
    std::string target;       // path and query
    std::string href;         // the whole serialized URL
};

// One result of Socket::read.
struct ReadEvent {
    enum class Kind {
        Text,        // payload: the message
        Binary,      // payload: the message's bytes
        Ping,        // payload: the ping's bytes (the pong goes out by itself)
        Pong,        // payload: the pong's bytes
        Close,       // the peer's close frame: close_code (absent when empty), reason
        TimedOut,    // the turn ended before anything arrived
        Closed,      // the connection was closed (by either side) or ended by EOF
        Reset,       // the peer reset the connection
        IoError,     // another operating-system error: error
        OtherError,  // a protocol or TLS failure: error
    };
    Kind kind = Kind::TimedOut;
    std::string payload;
    std::optional<uint16_t> close_code;
    std::string reason;
    std::string error;
};

// The printed form of a close code: "Normal" for 1000, the RFC's short names
// for the other registered codes, the number otherwise.
std::string close_code_name(uint16_t code);

class Socket {
public:
    virtual ~Socket() = default;
    // Waits at most `turn` for the next message or control frame (a zero turn
    // takes only what has arrived already). A read that times out stays
    // pending; the next call continues it. Not thread-safe: one reader at a
    // time.
    virtual ReadEvent read(std::chrono::milliseconds turn) = 0;
    // Waits at most `turn`, reading nothing, until bytes arrive or the
    // connection ends. For the reader between its reads.
    virtual void wait_readable(std::chrono::milliseconds turn) = 0;
    // Closes the TCP connection without a closing handshake; the pending read
    // ends at its next turn. Safe from any thread.
    virtual void shutdown() = 0;
};

struct HandshakeOptions {
    int max_redirects = kMaxRedirects;
    // Resolves a redirect's Location against the endpoint that answered it.
    std::function<Result<Endpoint>(std::string_view location, const Endpoint& base)> resolve;
    // The access token, which the URL carries: while set, a redirect to another
    // origin (scheme, host, port) is refused.
    std::string secret;
    // Bound each read of the handshake, and the closing handshake.
    std::chrono::milliseconds read_timeout = kHandshakeReadTimeout;
    std::chrono::milliseconds close_timeout = kCloseTimeout;
};

// Connects, runs TLS for wss (system roots, host-name check) and upgrades.
// No subprotocol, extension or header of our own is offered, and an answer
// that picks one anyway fails the handshake.
Result<std::unique_ptr<Socket>> connect(Endpoint endpoint, const HandshakeOptions& options);

}  // namespace tellsar::ws
