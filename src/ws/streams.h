// The WebSocket streams of the client over its I/O runtime, what one
// connection owns, and the Socket made of them once the handshake is done.
// Seen by client.cpp and handshake.cpp only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <memory>

#include "ws/client.h"
#include "ws/runtime.h"

namespace tellsar::ws::io {

using PlainWs = beast::websocket::stream<FdStream>;
using TlsWs = beast::websocket::stream<net::ssl::stream<FdStream>>;

inline FdStream& fd_stream(PlainWs& ws) { return ws.next_layer(); }
inline FdStream& fd_stream(TlsWs& ws) { return ws.next_layer().next_layer(); }

// Everything one connection owns, in the order it must be torn down (the
// stream before the loop whose queue may hold its handlers).
template <class Ws>
struct Parts {
    std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
    std::unique_ptr<Loop> loop = std::make_unique<Loop>(*ioc);
    std::unique_ptr<net::ssl::context> tls;
    std::unique_ptr<Ws> ws;
};

// The connection's Socket, reading in bounded turns over `parts`.
std::unique_ptr<Socket> make_socket(Parts<PlainWs> parts, std::chrono::milliseconds close_timeout);
std::unique_ptr<Socket> make_socket(Parts<TlsWs> parts, std::chrono::milliseconds close_timeout);

}  // namespace tellsar::ws::io
