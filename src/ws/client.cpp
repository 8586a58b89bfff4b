// The connection's Socket: reads in bounded turns over the WebSocket stream,
// each turn running the I/O runtime until a message, a control frame or the
// turn's end.
#include "ws/client.h"

#include <poll.h>

#include <deque>
#include <optional>

#include "ws/streams.h"

namespace tellsar::ws {

std::string close_code_name(uint16_t code) {
    switch (code) {
        case 1000: return "Normal";
        case 1001: return "Away";
        case 1002: return "Protocol";
        case 1003: return "Unsupported";
        case 1005: return "Status";
        case 1006: return "Abnormal";
        case 1007: return "Invalid";
        case 1008: return "Policy";
        case 1009: return "Size";
        case 1010: return "Extension";
        case 1011: return "Error";
        case 1012: return "Restart";
        case 1013: return "Again";
        case 1015: return "Tls";
        default: return std::to_string(code);
    }
}

namespace io {

namespace websocket = beast::websocket;

namespace {

// The highest close code an endpoint may send (3000-4999 are the
// applications' own).
constexpr uint16_t kLastCloseCode = 4999;

template <class Ws>
class SocketImpl final : public Socket {
public:
    SocketImpl(Parts<Ws> parts, std::chrono::milliseconds close_timeout)
        : parts_(std::move(parts)), ws_(*parts_.ws), loop_(*parts_.loop), close_timeout_(close_timeout) {
        ws_.next_layer().upgraded();
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::close) {
                got_close_ = true;  // reported when the read ends, however it ends
                // The stream refuses the reserved codes below 5000 itself but
                // would echo 5000 and up, which no endpoint may send: our
                // close goes out first, so the read ends as in a closing
                // handshake both sides began, and the code is not echoed.
                if (ws_.reason().code > kLastCloseCode) {
                    bad_close_code_ = true;
                    ws_.async_close(websocket::close_code::protocol_error, [](beast::error_code) {});
                }
                return;
            }
            ReadEvent ev;
            ev.kind = kind == websocket::frame_type::ping ? ReadEvent::Kind::Ping : ReadEvent::Kind::Pong;
            ev.payload.assign(payload.data(), payload.size());
            events_.push_back(std::move(ev));
            loop_.interrupt();  // hand it out now; the read goes on at the next turn
        });
    }

    ~SocketImpl() override {
        // Pending handlers go unrun: the stream first, then the loop's queue.
        parts_.ws.reset();
    }

    ReadEvent read(std::chrono::milliseconds turn) override {
        if (auto ev = pop_event()) return std::move(*ev);
        if (!reading_) {
            reading_ = true;
            done_ = false;
            ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
                read_ec_ = ec;
                done_ = true;
                loop_.interrupt();
            });
        }
        // Runs until the read completes, a control frame arrives, or the turn
        // ends; a pending read survives the turn's end untouched.
        drive(loop_, fd_stream(ws_), std::chrono::steady_clock::now() + turn, done_);
        if (!done_ && !ws_.is_open()) bound_closing();
        if (auto ev = pop_event()) return std::move(*ev);
        ReadEvent ev;
        if (!done_) return ev;  // TimedOut; the read stays pending
        reading_ = false;
        if (!read_ec_) {
            ev.kind = ws_.got_text() ? ReadEvent::Kind::Text : ReadEvent::Kind::Binary;
            ev.payload = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            return ev;
        }
        classify(read_ec_, ev);
        return ev;
    }

    void shutdown() override { fd_stream(ws_).shutdown(); }

    void wait_readable(std::chrono::milliseconds turn) override {
        pollfd p{fd_stream(ws_).native_handle(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(turn.count()));
    }

private:
    // A closing handshake (a close frame went one way or the other) that the
    // peer has not ended in close_timeout_ is ended here: the read then
    // completes as the close frame or the failure says.
    void bound_closing() {
        const auto now = std::chrono::steady_clock::now();
        if (!closing_since_) {
            closing_since_ = now;
            return;
        }
        if (now - *closing_since_ < close_timeout_) return;
        fd_stream(ws_).end();
        drive(loop_, fd_stream(ws_), now, done_);
    }

    std::optional<ReadEvent> pop_event() {
        if (events_.empty()) return std::nullopt;
        ReadEvent ev = std::move(events_.front());
        events_.pop_front();
        return ev;
    }

    void classify(const beast::error_code& ec, ReadEvent& ev) {
        using K = ReadEvent::Kind;
        if (bad_close_code_) {
            // Told as the stream tells the other codes it refuses.
            ev.kind = K::OtherError;
            ev.error = beast::error_code(websocket::error::bad_close_code).message();
        } else if (ec == websocket::error::closed || got_close_) {
            // A close frame received decides, even when sending our reply failed.
            ev.kind = K::Close;
            const auto& reason = ws_.reason();
            if (reason.code != websocket::close_code::none) ev.close_code = static_cast<uint16_t>(reason.code);
            ev.reason.assign(reason.reason.data(), reason.reason.size());
        } else if (ec == net::error::eof || ec == net::error::operation_aborted ||
                   ec == net::error::bad_descriptor || ec == net::error::not_connected ||
                   ec == net::ssl::error::stream_truncated) {
            ev.kind = K::Closed;
        } else if (ec == net::error::connection_reset) {
            ev.kind = K::Reset;
        } else if (ec.category() == boost::system::system_category() ||
                   ec.category() == boost::system::generic_category()) {
            ev.kind = K::IoError;
            ev.error = ec.message();
        } else {
            ev.kind = K::OtherError;
            ev.error = ec.message();
        }
    }

    Parts<Ws> parts_;
    Ws& ws_;
    Loop& loop_;
    beast::flat_buffer buffer_;
    std::deque<ReadEvent> events_;
    bool reading_ = false;
    bool done_ = false;
    bool got_close_ = false;
    bool bad_close_code_ = false;
    beast::error_code read_ec_;
    std::chrono::milliseconds close_timeout_;
    std::optional<std::chrono::steady_clock::time_point> closing_since_;
};

}  // namespace

std::unique_ptr<Socket> make_socket(Parts<PlainWs> parts, std::chrono::milliseconds close_timeout) {
    return std::make_unique<SocketImpl<PlainWs>>(std::move(parts), close_timeout);
}

std::unique_ptr<Socket> make_socket(Parts<TlsWs> parts, std::chrono::milliseconds close_timeout) {
    return std::make_unique<SocketImpl<TlsWs>>(std::move(parts), close_timeout);
}

}  // namespace io
}  // namespace tellsar::ws
