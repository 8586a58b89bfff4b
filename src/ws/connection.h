// The record of one open notification connection, held by its CoreSdk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/result.h"
#include "ws/client.h"
#include "ws/listener.h"
#include "ws/read_loop.h"

namespace tellsar::ws {

class WebSocketConnection {
public:
    // Starts the reader thread over `socket` and the starter thread, which
    // launches the listener. Fails only when a thread cannot be started.
    static Result<std::unique_ptr<WebSocketConnection>> start(std::unique_ptr<Socket> socket,
                                                             std::shared_ptr<EventSink> sink);
    // Logs "dropping websocket connection"; detaches the reader. Sends no close frame.
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Ends the connection from our side (`why` is EndedByOwner or Replaced):
    // the listener stops without reporting the end, and the socket is closed
    // so that the reader ends too.
    void end(Life why);

    std::thread take_starter() { return std::move(starter_); }

private:
    WebSocketConnection() = default;

    std::optional<uint32_t> connection_number_;  // never set: logs show "None"
    std::shared_ptr<SharedSocket> socket_;
    std::thread reader_;
    std::thread starter_;
    std::shared_ptr<ConnectionLife> life_;
};

// The notification URL text: the base URL with its leading "http" (only
// there: "https" becomes "wss") turned into "ws", then the fixed path and the
// token as it is.
std::string notification_url_text(std::string_view base_url, std::string_view token);

// The URL for the log, the access token's value shown as "***".
std::string masked_url(std::string_view href);

}  // namespace tellsar::ws
