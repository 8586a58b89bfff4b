/*
 * Builds the notification URL and its masked form for the log, and starts one connection's two
 * threads: the reader, which moves the socket's messages onto the channel, and the starter, which
 * launches the listener over the channel's receiving end. The record shares `socket_` with the
 * reader and `life_` with the listener. `end` marks the life first and then shuts the socket down,
 * so the listener goes quiet before the reader's last messages arrive. The destructor detaches
 * both threads rather than joining them.
 */
#include "ws/connection.h"

#include <system_error>

#include "log/log.h"

namespace tellsar::ws {

std::string notification_url_text(std::string_view base_url, std::string_view token) {
    std::string out;
    if (base_url.starts_with("http")) {
        out = "ws";
        base_url.remove_prefix(4);
    }
    out += base_url;
    out += "/well-formed-order-reporter?access_token=";
    out += token;
    return out;
}

std::string masked_url(std::string_view href) {
    constexpr std::string_view kKey = "access_token=";
    const size_t query = href.find('?');
    // Only a key after the '?' counts, so a path that contains the key text is shown unchanged.
    const size_t at = query == std::string_view::npos ? query : href.find(kKey, query);
    if (at == std::string_view::npos) return std::string(href);
    const size_t value = at + kKey.size();
    std::string out(href.substr(0, value));
    if (value < href.size()) out += "***";
    return out;
}

Result<std::unique_ptr<WebSocketConnection>> WebSocketConnection::start(
    std::unique_ptr<Socket> socket, std::shared_ptr<EventSink> sink) {
    std::unique_ptr<WebSocketConnection> c(new WebSocketConnection());
    c->socket_ = std::make_shared<SharedSocket>();
    c->socket_->socket = std::move(socket);
    c->life_ = std::make_shared<ConnectionLife>();
    auto [sender, receiver] = make_channel();
    // Queued before the reader exists, so Connected is always the first message on the channel.
    sender.send({TransportMessage::Kind::Connected, {}});
    try {
        c->reader_ = std::thread(run_websocket_read_loop, sender, c->connection_number_, c->socket_);
    } catch (const std::system_error& e) {
        return fail(std::string("Failed to start the reader thread: ") + e.what());
    }
    try {
        c->starter_ = std::thread(
            [](Receiver r, ListenerShares shares) { spawn_event_listener(std::move(r), std::move(shares)); },
            std::move(receiver), ListenerShares{c->life_, std::move(sink)});
    } catch (const std::system_error& e) {
        // The receiving end went with the failed start, so the reader ends at
        // its first message; make it end even on a silent connection.
        c->end(Life::EndedByOwner);
        return fail(std::string("Failed to start the listener thread: ") + e.what());
    }
    return c;
}

void WebSocketConnection::end(Life why) {
    life_->end(why);
    socket_->socket->shutdown();
}

WebSocketConnection::~WebSocketConnection() {
    TLOG(Info, kWebsocketTarget, "dropping websocket connection");
    // The threads hold their own shared copies of the socket and the life, so they may outlive
    // this record.
    if (reader_.joinable()) reader_.detach();
    if (starter_.joinable()) starter_.detach();
}

}  // namespace tellsar::ws
