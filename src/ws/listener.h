// The event listener: takes the channel's messages, reads the notification
// texts, has their events delivered, and reports the end of the connection.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "models/notification.h"
#include "ws/channel.h"

namespace tellsar::ws {

inline constexpr const char* kCallbackTarget = "tellsar_sdk::callback";

enum class Slot { Order, Filled, Error, Disconnected };

// Where the listener hands its events; implemented by the binding layer.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Queues the events in order for their callbacks; `events` is left empty.
    virtual void deliver_events(std::vector<models::NotificationEvent>& events) = 0;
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

// Listener thread body. Throws nothing: an exception ends the connection as
// an error.
void run_event_listener_loop(Receiver& receiver, ListenerShares shares);

}  // namespace tellsar::ws
