// The event listener: takes the channel's messages, has notification texts
// parsed and delivered, and reports the end of the connection.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/result.h"
#include "ws/channel.h"

namespace tellsar::ws {

inline constexpr const char* kCallbackTarget = "tellsar_sdk::callback";

enum class Slot { Order, Filled, Error, Disconnected };

// Where the listener hands its events; implemented by the binding layer.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Reads a notification text and queues its event, if it has one; a failure
    // to read it is returned for the log.
    virtual Result<void> deliver_notification(std::string text) = 0;
    virtual void deliver_text(Slot slot, std::string text) = 0;
};

// How a connection's life ends, as far as its listener cares.
struct ConnectionControl {
    enum class EndedBy { Peer, Replaced, OwnerGone };
    std::atomic<bool> stop{false};  // set by the stopping listener or by end()
    std::atomic<EndedBy> ended_by{EndedBy::Peer};
};

struct ListenerShares {
    std::shared_ptr<std::atomic<bool>> sdk_stop;  // the CoreSdk's: set when it goes
    std::shared_ptr<ConnectionControl> control;   // this connection's
    std::shared_ptr<EventSink> sink;
};

// Starter thread body: launches the detached listener thread and returns.
// False if the thread could not be started.
bool spawn_event_listener(Receiver receiver, ListenerShares shares);

// Listener thread body.
void run_event_listener_loop(Receiver& receiver, ListenerShares shares);

}  // namespace tellsar::ws
