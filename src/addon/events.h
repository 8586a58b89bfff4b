// The CoreSdk's notification callbacks: their four slots, the one queue of
// what its connections deliver, and the hold of an open connection.
#pragma once

#include <node_api.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "addon/event_payloads.h"
#include "addon/turn_slice.h"
#include "common/result.h"
#include "ws/connection.h"
#include "ws/listener.h"

namespace tellsar::addon {

enum class CallOutcome : unsigned char { Done, Stopped };

// One entry of the queue: a callback's values, or a connection's end.
struct Delivery {
    enum class Kind : unsigned char { Values, End };
    uint64_t connection;  // the number of the connection it came from
    Kind kind;
    ws::Slot slot;
    std::unique_ptr<EventPayload> payload;  // Values only
    size_t next = 0;                        // values already handed over
};

// What the delivery function and its finalizer share with the listeners.
struct QueueShared {
    // Held by a listener while it logs and queues what it has read, and by
    // connectWebsocket while another connection takes over: what a replaced
    // connection had logged as read is all queued before its successor's.
    // Taken before `mutex`, never while it is held.
    std::mutex gate;
    std::mutex mutex;
    std::deque<Delivery> queue;
    uint64_t current = 0;       // the connection whose deliveries count
    bool slot_set[4] = {};      // which slots have a function
    bool wake_pending = false;  // a delivery turn is queued, scheduled or running
    bool stopped = false;       // the environment can run no more JavaScript
    napi_threadsafe_function fn = nullptr;
    bool closed = false;        // fn released by us or finalized by Node
};

// Slots in order: order, filled, error, disconnected; empty at creation. The
// functions are held by the CoreSdk object, never by native memory, so that
// one whose closure refers to the CoreSdk keeps nothing alive.
//
// Every connection's deliveries go to one queue, in arrival order, whatever
// their callback; the JavaScript thread takes them within the slice of each
// turn of its event loop that it shares with its other CoreSdks. Once a newer
// connection has begun, an earlier one's notifications already queued are
// still delivered, before the newer one's; what it reads from then on is
// dropped, and its end is not reported.
//
// An open connection holds its CoreSdk as a socket holds its handle: the
// object cannot be collected and the event loop stays alive. The hold ends
// once its end has been delivered: the connection's socket and threads are
// let go then, and nothing of it holds the process any more.
class EventCallbacks final : public Deliverer, public std::enable_shared_from_this<EventCallbacks> {
public:
    EventCallbacks() : shared_(std::make_shared<QueueShared>()) {}
    ~EventCallbacks() override;

    // Makes `js_fn` the function of `slot`, held by `self` (the CoreSdk).
    // On failure the slot keeps its function.
    Result<void> install(napi_env env, napi_value self, ws::Slot slot, napi_value js_fn);

    // The steps of connectWebsocket, on the JavaScript thread. `prepare`
    // makes what a hold needs, `begin` makes the next connection the one
    // whose deliveries count and gives its listener's sink, then either
    // `abandon` (it could not start: the one before counts again) or `hold`
    // (it takes over; the connection it replaces ends, unreported). From
    // `begin` to either, no listener hands anything on.
    Result<void> prepare(napi_env env, napi_value self);
    std::shared_ptr<ws::EventSink> begin();
    void abandon(napi_env env);
    void hold(napi_env env, std::unique_ptr<ws::WebSocketConnection> connection);

    // The CoreSdk goes away: its connection ends, unreported. With `env`
    // (its finalizer) the references are dropped and nothing more is
    // delivered; without (the environment's teardown) only the connection
    // ends.
    void end(napi_env env);

    // On the JavaScript thread, within a turn's slice.
    Delivered deliver_until(napi_env env, DeliveryClock::time_point until) override;

    // From a connection's listener thread: runs `hand_on` if the connection's
    // deliveries count, with the gate held.
    bool while_current(uint64_t connection, const std::function<void()>& hand_on);

    // From a connection's listener thread: a burst's runs of records, with
    // one lock and at most one wake-up; a text; the connection's end.
    void push(uint64_t connection, std::vector<RecordRun> runs);
    void push(uint64_t connection, Delivery::Kind kind, ws::Slot slot, std::unique_ptr<EventPayload> payload);

private:
    // Under the mutex.
    void admit(uint64_t connection, Delivery::Kind kind, ws::Slot slot, std::unique_ptr<EventPayload> payload);
    void queue_turn();
    void let_go(napi_env env);
    CallOutcome hand_over(napi_env env, Delivery& d, size_t count, DeliveryClock::time_point until);
    void keep_made(napi_env env, const PayloadValues& values, size_t base, size_t count);
    void forget_made(napi_env env);
    void stop(napi_env env);
    void drop_all(napi_env env);

    std::shared_ptr<QueueShared> shared_;
    // The JavaScript thread's own.
    napi_ref fns_[4] = {};                                   // weak: the CoreSdk holds them
    napi_ref self_ = nullptr;                                // strong while held
    std::unique_ptr<ws::WebSocketConnection> connection_;  // the one that holds
    uint64_t started_ = 0;                                   // connections begun
    uint64_t previous_ = 0;                                  // current before the last begin
    std::unique_lock<std::mutex> gate_;                      // held from begin to hold or abandon
    std::deque<Delivery> in_hand_;                           // taken off the queue, in order
    // Values made for the front of `in_hand_` that a slice ended before
    // handing over: those of payload indices [base, base + count), of which
    // the holder `array` has the first `done`.
    struct Made {
        napi_ref array = nullptr;
        napi_ref thrown = nullptr;
        size_t base = 0;
        size_t count = 0;
        size_t done = 0;
        std::optional<Error> failure;
    } made_;
    std::chrono::nanoseconds per_value_{100000};             // what one value has cost lately
    bool delivering_ = false;
};

}  // namespace tellsar::addon
