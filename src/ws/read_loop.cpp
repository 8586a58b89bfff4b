#include "ws/read_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "http/text.h"
#include "log/log.h"
#include "ws/settings.h"

namespace tellsar::ws {

namespace {

std::string byte_list(const std::string& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out + "]";
}

// Reads until the connection ends; false after an abnormal end.
bool read_until_end(Sender& sender, const std::string& chrome, SharedSocket& shared) {
    using K = ReadEvent::Kind;
    bool announce = true;
    // Messages that arrive together go to the channel together: one wake-up
    // of the listener per burst, not one per message.
    std::vector<TransportMessage> texts;
    texts.reserve(kReadPiece);
    std::chrono::microseconds pause = kReadPauseMin;
    for (bool reading = true; reading;) {
        ReadEvent ev;
        const bool probe = !texts.empty();
        {
            std::lock_guard lock(shared.mutex);
            // With texts in hand, only what has already arrived is taken.
            ev = shared.socket->read(probe ? std::chrono::milliseconds{0} : kReadTurn);
        }
        if (ev.kind == K::Text || ev.kind == K::Binary) {
            if (ev.kind == K::Binary) http::make_valid_utf8(ev.payload);
            texts.push_back({TransportMessage::Kind::Text, std::move(ev.payload)});
            if (texts.size() < kReadPiece) continue;
        }
        if (!texts.empty()) {
            // The pause after a piece grows while pieces come big (a burst
            // goes on) and falls back once one comes small.
            pause = texts.size() >= kReadBigPiece ? std::min(pause * 2, kReadPauseMax) : kReadPauseMin;
            if (!sender.send_all(texts)) break;
        }
        switch (ev.kind) {
            case K::Text:
            case K::Binary:
                break;  // sent above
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
                // After a piece of messages, a short pause lets the next ones
                // gather. Read in large pieces, a burst does not make the
                // sender wake this thread, and acknowledge to it, message by
                // message, which slows the sender more than it costs us. The
                // first message after a quiet spell is never held back.
                if (probe) std::this_thread::sleep_for(pause);
                // A turn off the lock, ended early by the next bytes: a burst
                // after a quiet spell starts at once, not a turn later.
                shared.socket->wait_readable(kReadTurn);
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
    return announce;
}

}  // namespace

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void run_websocket_read_loop(Sender sender, std::optional<uint32_t> connection_number,
                             std::shared_ptr<SharedSocket> socket) {
    std::string chrome = "Chrome #None";
    try {
        if (connection_number) chrome = "Chrome #" + std::to_string(*connection_number);
        TLOG(Trace, kWebsocketTarget, "Starting msg dispatching loop");
        if (read_until_end(sender, chrome, *socket)) {
            TLOG(Info, kWebsocketTarget, "Sending shutdown message to message handling loop");
            if (!sender.send({TransportMessage::Kind::Shutdown, {}}))
                TLOG(Warn, kWebsocketTarget, "Couldn't send message to transport loop telling it to shut down");
        }
    } catch (...) {
        // Nothing escapes the thread: what was thrown (memory running out,
        // say) ends the connection as a failure of the client does.
        try {
            TLOG(Error, kWebsocketTarget, "Unhandled WebSocket error for " + chrome + ": " + current_exception_text());
        } catch (...) {
        }
    }
    sender.reset();
    socket.reset();
    try {
        TLOG(Trace, kWebsocketTarget, "Quit loop msg dispatching loop");
    } catch (...) {
    }
}

}  // namespace tellsar::ws
