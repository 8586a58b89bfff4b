// The event listener: takes the channel's messages, reads the notification
// texts, has their events delivered, and reports the end of the connection.
#pragma once

#include <atomic>
#include <functional>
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
    // Runs `hand_on` (the burst's log records, then its deliveries) only
    // while this connection's deliveries count, and keeps them counting until
    // it returns: once a newer connection has taken over, what this one reads
    // is neither logged as read nor delivered. False when they count no more.
    virtual bool while_current(const std::function<void()>& hand_on) {
        hand_on();
        return true;
    }
    // Queues the events in order for their callbacks; `events` is left empty.
    virtual void deliver_events(std::vector<models::NotificationEvent>& events) = 0;
    virtual void deliver_text(Slot slot, std::string text) = 0;
    // The listener has stopped, after its last delivery: the connection holds
    // its owner no longer.
    virtual void listener_stopped() = 0;
};

// A connection's life, shared by its record and its listener. It leaves Open
// once and for all. The listener delivers only while it is Open; an end its
// owner caused is never reported, and a replaced connection delivers nothing
// more (its successor may carry the same notifications).
enum class Life : unsigned char {
    Open,
    EndedByPeer,   // the listener reported the end (the peer's, or a failure) and stopped
    EndedByOwner,  // its CoreSdk went away
    Replaced,      // a newer connection of the same CoreSdk took its place
};

class ConnectionLife {
public:
    Life get() const { return life_.load(); }
    bool ended_by_owner() const {
        const Life now = get();
        return now == Life::EndedByOwner || now == Life::Replaced;
    }
    // By the owner, whatever came before.
    void end(Life why) { life_.store(why); }
    // By the listener as it stops: an end by the owner stays as it is.
    void stopped() {
        Life open = Life::Open;
        life_.compare_exchange_strong(open, Life::EndedByPeer);
    }

private:
    std::atomic<Life> life_{Life::Open};
};

struct ListenerShares {
    std::shared_ptr<ConnectionLife> life;  // this connection's
    std::shared_ptr<EventSink> sink;
};

// Starter thread body: launches the detached listener thread and returns.
// False if the thread could not be started.
bool spawn_event_listener(Receiver receiver, ListenerShares shares);

// Listener thread body. Throws nothing: an exception ends the connection as
// an error.
void run_event_listener_loop(Receiver& receiver, ListenerShares shares);

}  // namespace tellsar::ws
