// The WebSocket streams of the client over its I/O runtime, what one
// connection owns, and the Socket made of them once the handshake is done.
// Seen by client.cpp and handshake.cpp only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "ws/client.h"
#include "ws/runtime.h"

namespace tellsar::ws::io {

// Between the WebSocket stream and its transport (TCP, or TLS over TCP),
// where the frames the stream writes are still plaintext. Once the upgrade
// is done, a close frame that cannot be written counts as written: what began
// the closing decides the end, not whether the peer could still be told. The
// stream fails the connection on a violation by sending a close frame; when
// the peer has reset the connection already, that write's error would
// otherwise stand in for the violation. A close frame received and answered,
// and our own, end as they would had the frame gone out.
template <class Next>
class FrameLayer {
public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    template <class... Args>
    explicit FrameLayer(Args&&... args) : next_(std::forward<Args>(args)...) {}

    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    executor_type get_executor() noexcept { return next_.get_executor(); }

    // From here on every byte written belongs to a frame.
    void upgraded() { upgraded_ = true; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return next_.async_read_some(buffers, std::forward<Token>(token));
    }

    // The stream writes each frame with a write of its own, so the bytes one
    // call is given never run past the frame they belong to.
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                if (upgraded_ && frame_left_ == 0) begin_frame(b);
                const std::size_t size = net::buffer_size(b);
                next_.async_write_some(
                    b, [this, size, h = std::move(handler)](beast::error_code ec, std::size_t n) mutable {
                        if (ec && close_frame_ && frame_left_ > 0) {
                            ec = {};
                            n = size;
                        }
                        frame_left_ -= std::min<std::uint64_t>(n, frame_left_);
                        h(ec, n);
                    });
            },
            token, buffers);
    }

private:
    // Reads the header at the start of a frame: its opcode and whole length.
    template <class Buffers>
    void begin_frame(const Buffers& b) {
        close_frame_ = false;
        unsigned char head[14];
        const std::size_t got = net::buffer_copy(net::buffer(head), b);
        if (got < 2) return;
        const unsigned short_length = head[1] & 0x7f;
        std::size_t header = 2 + (head[1] & 0x80 ? 4 : 0);
        std::uint64_t payload = short_length;
        if (short_length >= 126) {
            const std::size_t extra = short_length == 126 ? 2 : 8;
            if (got < 2 + extra) return;
            payload = 0;
            for (std::size_t i = 0; i < extra; ++i) payload = payload << 8 | head[2 + i];
            header += extra;
        }
        frame_left_ = header + payload;
        close_frame_ = (head[0] & 0x0f) == 0x8;
    }

    Next next_;
    bool upgraded_ = false;
    std::uint64_t frame_left_ = 0;  // bytes of the frame being written not yet written
    bool close_frame_ = false;
};

template <class Next, class Handler>
void async_teardown(beast::role_type role, FrameLayer<Next>& layer, Handler&& handler) {
    async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

using PlainWs = beast::websocket::stream<FrameLayer<FdStream>>;
using TlsWs = beast::websocket::stream<FrameLayer<net::ssl::stream<FdStream>>>;

inline FdStream& fd_stream(PlainWs& ws) { return ws.next_layer().next_layer(); }
inline net::ssl::stream<FdStream>& tls_stream(TlsWs& ws) { return ws.next_layer().next_layer(); }
inline FdStream& fd_stream(TlsWs& ws) { return tls_stream(ws).next_layer(); }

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
