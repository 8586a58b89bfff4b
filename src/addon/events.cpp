#include "addon/events.h"

#include <string>
#include <utility>

#include "addon/callback_functions.h"
#include "napi/status.h"

namespace tellsar::addon {

namespace {

constexpr const char* kResourceName = "tellsar_sdk::callback";

// The delivery function's context and finalizer data.
struct FnData {
    std::shared_ptr<QueueShared> shared;
    std::weak_ptr<EventCallbacks> owner;
};

void finalize_fn(napi_env, void* data, void*) {
    std::unique_ptr<FnData> d(static_cast<FnData*>(data));
    std::lock_guard lock(d->shared->mutex);
    d->shared->closed = true;
}

// A queued turn, on the JavaScript thread. With no environment the function
// is being finalized: what is queued goes with the CoreSdk.
void deliver_turn(napi_env env, napi_value, void* context, void*) {
    if (!env) return;
    if (auto owner = static_cast<FnData*>(context)->owner.lock()) deliver_in_turn(env, owner);
}

// What one connection's listener hands over, tagged with the connection.
class ConnectionSink final : public ws::EventSink {
public:
    ConnectionSink(std::shared_ptr<EventCallbacks> events, uint64_t connection)
        : events_(std::move(events)), connection_(connection) {}

    bool while_current(const std::function<void()>& hand_on) override {
        return events_->while_current(connection_, hand_on);
    }
    void deliver_events(std::vector<models::NotificationEvent>& events) override {
        events_->push(connection_, record_runs(events));
    }
    void deliver_text(ws::Slot slot, std::string text) override {
        events_->push(connection_, Delivery::Kind::Values, slot, text_payload(std::move(text)));
    }
    void listener_stopped() override { events_->push(connection_, Delivery::Kind::End, ws::Slot::Error, nullptr); }

private:
    std::shared_ptr<EventCallbacks> events_;
    uint64_t connection_;
};

// Whether `fn` keeps the event loop alive. On the JavaScript thread, under
// the mutex.
void keep_loop(napi_env env, QueueShared& shared, bool keep) {
    if (!shared.fn || shared.closed) return;
    if (keep) napi_ref_threadsafe_function(env, shared.fn);
    else napi_unref_threadsafe_function(env, shared.fn);
}

}  // namespace

EventCallbacks::~EventCallbacks() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->fn && !shared_->closed) {
        shared_->closed = true;
        napi_release_threadsafe_function(shared_->fn, napi_tsfn_release);
    }
}

Result<void> EventCallbacks::install(napi_env env, napi_value self, ws::Slot slot, napi_value js_fn) {
    auto ref = keep_callback(env, self, slot, js_fn);
    if (!ref) return fail(std::move(ref).error());
    const auto i = static_cast<size_t>(slot);
    if (fns_[i]) napi_delete_reference(env, fns_[i]);
    fns_[i] = ref.value();
    std::lock_guard lock(shared_->mutex);
    shared_->slot_set[i] = true;
    return {};
}

Result<void> EventCallbacks::prepare(napi_env env, napi_value self) {
    if (auto turns = prepare_turns(env); !turns) return turns;
    if (!shared_->fn) {
        auto data = std::make_unique<FnData>(FnData{shared_, weak_from_this()});
        napi_value name = nullptr;
        napi_threadsafe_function fn = nullptr;
        napi_status s = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
        // No queue limit, and at most one call queued at a time: the
        // listener never waits, and nothing is dropped while a synchronous
        // method keeps the JavaScript thread busy.
        if (s == napi_ok)
            s = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, data.get(), finalize_fn,
                                                data.get(), deliver_turn, &fn);
        if (s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
        data.release();  // the finalizer owns it now
        napi_unref_threadsafe_function(env, fn);
        std::lock_guard lock(shared_->mutex);
        shared_->fn = fn;
    }
    if (!self_) {
        if (napi_status s = napi_create_reference(env, self, 1, &self_); s != napi_ok)
            return fail(Error{std::string(napi::status_name(s))});
    }
    return {};
}

std::shared_ptr<ws::EventSink> EventCallbacks::begin() {
    gate_ = std::unique_lock(shared_->gate);
    std::lock_guard lock(shared_->mutex);
    previous_ = shared_->current;
    shared_->current = ++started_;
    return std::make_shared<ConnectionSink>(shared_from_this(), started_);
}

void EventCallbacks::abandon(napi_env env) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->current = previous_;
    }
    gate_.unlock();
    if (!connection_) let_go(env);
}

void EventCallbacks::hold(napi_env env, std::unique_ptr<ws::WebSocketConnection> connection) {
    // The earlier connection ends, so that no notification arrives twice.
    // Its listener, let through the gate, finds it replaced.
    if (connection_) connection_->end(ws::Life::Replaced);
    connection_ = std::move(connection);
    gate_.unlock();
    std::lock_guard lock(shared_->mutex);
    keep_loop(env, *shared_, true);
}

bool EventCallbacks::while_current(uint64_t connection, const std::function<void()>& hand_on) {
    std::lock_guard gate(shared_->gate);
    {
        std::lock_guard lock(shared_->mutex);
        if (connection != shared_->current || shared_->stopped) return false;
    }
    hand_on();
    return true;
}

void EventCallbacks::let_go(napi_env env) {
    // Its listener has stopped, and so, but for a listener that never
    // started, has its reader: the socket closes with the record (or with
    // the reader's last look at it).
    if (connection_) connection_->end(ws::Life::EndedByOwner);
    connection_.reset();
    if (self_) {
        napi_delete_reference(env, self_);
        self_ = nullptr;
    }
    std::lock_guard lock(shared_->mutex);
    keep_loop(env, *shared_, false);
}

void EventCallbacks::end(napi_env env) {
    if (!env) {
        if (connection_) connection_->end(ws::Life::EndedByOwner);
        return;
    }
    let_go(env);
    for (auto& fn : fns_) {
        if (fn) napi_delete_reference(env, fn);
        fn = nullptr;
    }
    drop_all(env);
}

void EventCallbacks::drop_all(napi_env env) {
    std::deque<Delivery> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        dropped.swap(shared_->queue);
        shared_->current = 0;
    }
    in_hand_.clear();
    forget_made(env);
}

void EventCallbacks::push(uint64_t connection, std::vector<RecordRun> runs) {
    std::lock_guard lock(shared_->mutex);
    for (auto& run : runs) admit(connection, Delivery::Kind::Values, run.slot, std::move(run.payload));
    if (!shared_->wake_pending) queue_turn();
}

void EventCallbacks::push(uint64_t connection, Delivery::Kind kind, ws::Slot slot,
                          std::unique_ptr<EventPayload> payload) {
    std::lock_guard lock(shared_->mutex);
    admit(connection, kind, slot, std::move(payload));
    if (!shared_->wake_pending) queue_turn();
}

void EventCallbacks::admit(uint64_t connection, Delivery::Kind kind, ws::Slot slot,
                           std::unique_ptr<EventPayload> payload) {
    if (connection != shared_->current || shared_->stopped) return;
    // A value for a slot with no function is dropped; an end always goes in.
    if (kind == Delivery::Kind::Values && !shared_->slot_set[static_cast<size_t>(slot)]) return;
    shared_->queue.push_back(Delivery{connection, kind, slot, std::move(payload)});
}

// A call of the delivery function, if it can still be made; otherwise no
// turn is pending.
void EventCallbacks::queue_turn() {
    shared_->wake_pending = shared_->fn && !shared_->closed &&
                            napi_call_threadsafe_function(shared_->fn, nullptr, napi_tsfn_nonblocking) == napi_ok;
}

}  // namespace tellsar::addon
