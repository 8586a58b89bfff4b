#include "ws/read_loop.h"

#include <chrono>

#include "http/text.h"
#include "log/log.h"

namespace tellsar::ws {

namespace {

constexpr std::chrono::milliseconds kTurn{30};

std::string byte_list(const std::string& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out + "]";
}

}  // namespace

void run_websocket_read_loop(Sender sender, std::optional<uint32_t> connection_number,
                             std::shared_ptr<SharedSocket> socket) {
    using K = ReadEvent::Kind;
    const std::string chrome = "Chrome #" + (connection_number ? std::to_string(*connection_number) : "None");
    TLOG(Trace, kWebsocketTarget, "Starting msg dispatching loop");
    bool announce = true;  // false after an abnormal end
    for (bool reading = true; reading;) {
        ReadEvent ev;
        {
            std::lock_guard lock(socket->mutex);
            ev = socket->socket->read(kTurn);
        }
        switch (ev.kind) {
            case K::Text:
                reading = sender.send({TransportMessage::Kind::Text, std::move(ev.payload)});
                break;
            case K::Binary:
                http::make_valid_utf8(ev.payload);
                reading = sender.send({TransportMessage::Kind::Text, std::move(ev.payload)});
                break;
            case K::Ping:
                TLOG(Debug, kWebsocketTarget, "Received Ping, sending Pong");
                break;
            case K::Pong:
                TLOG(Debug, kWebsocketTarget, "received pong = " + byte_list(ev.payload));
                break;
            case K::Close:
                reading = false;
                if (!ev.close_code) {
                    TLOG(Debug, kWebsocketTarget, "Received close frame from " + chrome + ": None");
                    break;
                }
                TLOG(Debug, kWebsocketTarget,
                     "Received close frame from " + chrome + ": " + close_code_name(*ev.close_code) + " " + ev.reason);
                if (*ev.close_code == 1000) {
                    TLOG(Debug, kWebsocketTarget, "Normal close code, shutting down");
                } else {
                    TLOG(Error, kWebsocketTarget,
                         "Abnormal close code " + close_code_name(*ev.close_code) + ", shutting down");
                    announce = false;
                }
                break;
            case K::TimedOut:
                // A turn off the lock, ended early by the next bytes: a burst
                // after a quiet spell starts at once, not a turn later.
                socket->socket->wait_readable(kTurn);
                break;
            case K::Closed:
            case K::Reset:
                reading = false;
                break;
            case K::IoError:
                TLOG(Debug, kWebsocketTarget, "WS IO Error for " + chrome + ": " + ev.error);
                reading = false;
                break;
            case K::OtherError:
                TLOG(Error, kWebsocketTarget, "Unhandled WebSocket error for " + chrome + ": " + ev.error);
                announce = false;
                reading = false;
                break;
        }
    }
    if (announce) {
        TLOG(Info, kWebsocketTarget, "Sending shutdown message to message handling loop");
        if (!sender.send({TransportMessage::Kind::Shutdown, {}}))
            TLOG(Warn, kWebsocketTarget, "Couldn't send message to transport loop telling it to shut down");
    }
    sender.reset();
    socket.reset();
    TLOG(Trace, kWebsocketTarget, "Quit loop msg dispatching loop");
}

}  // namespace tellsar::ws
