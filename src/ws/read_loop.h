// The reader thread's loop: every message of the socket onto the channel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ws/channel.h"
#include "ws/client.h"

namespace tellsar::ws {

inline constexpr const char* kWebsocketTarget = "core_sdk::transport::websocket";

// The socket of one connection, shared by its record and its reader. Only the
// reader takes the mutex, for one read turn at a time.
struct SharedSocket {
    std::mutex mutex;
    std::unique_ptr<Socket> socket;  // set once, never replaced
};

// Reads until the connection ends, a send fails, or an abnormal end; announces
// an ordinary end with Shutdown. Consumes its inputs. Throws nothing: an
// exception ends the connection abnormally.
void run_websocket_read_loop(Sender sender, std::optional<uint32_t> connection_number,
                             std::shared_ptr<SharedSocket> socket);

// The text of the exception being handled; for a catch (...) at a thread's entry.
std::string current_exception_text();

}  // namespace tellsar::ws
