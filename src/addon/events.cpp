#include "addon/events.h"

#include <typeinfo>
#include <vector>

#include "models/notification.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/record_js.h"
#include "napi/status.h"

namespace tellsar::addon {

namespace {

constexpr const char* kResourceName = "tellsar_sdk::callback";

// Finalizer data and call context of one threadsafe function.
struct FnData {
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<CallbackFn> fn;
};

void finalize_fn(napi_env env, void* data, void*) {
    std::unique_ptr<FnData> d(static_cast<FnData*>(data));
    std::lock_guard lock(*d->mutex);
    d->fn->closed = true;
}

// Calls the function with one value (or the failure to make it); a throw
// becomes the process's uncaught exception.
void call_with(napi_env env, napi_value js_fn, napi_value undefined, Result<napi_value> value) {
    napi_value result = nullptr;
    napi_status s;
    if (value) {
        napi_value null = nullptr;
        napi_get_null(env, &null);
        napi_value argv[2] = {null, value.value()};
        s = napi_call_function(env, undefined, js_fn, 2, argv, &result);
    } else {
        auto err = napi::make_error(env, value.error());
        if (!err) return;
        napi_value argv[1] = {err.value()};
        s = napi_call_function(env, undefined, js_fn, 1, argv, &result);
    }
    if (s == napi_ok) return;
    napi_value exception = nullptr;
    if (s == napi_pending_exception && napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
        napi_fatal_exception(env, exception);
        return;
    }
    auto err = napi::make_error(env, napi::status_error(s, "Call JavaScript callback failed in threadsafe function"));
    if (err) napi_fatal_exception(env, err.value());
}

// The values of one run, converted together when their type allows it: one
// conversion per burst costs the JavaScript thread far less than one per value.
void call_run(napi_env env, napi_value js_fn, napi_value undefined, void* context,
              std::span<const std::unique_ptr<EventPayload>> run) {
    std::optional<napi_value> values = run.size() > 1 ? run.front()->run_to_js(env, run) : std::nullopt;
    for (size_t i = 0; i < run.size(); ++i) {
        napi_handle_scope scope = nullptr;
        if (napi_open_handle_scope(env, &scope) != napi_ok) return;
        napi_value value = nullptr;
        if (values && napi_get_element(env, *values, static_cast<uint32_t>(i), &value) == napi_ok)
            call_with(env, js_fn, undefined, value);
        else
            call_with(env, js_fn, undefined, run[i]->to_js(env, context));
        napi_close_handle_scope(env, scope);
    }
}

// Runs on the JavaScript thread for each queued call: hands every value
// gathered so far to the function, in arrival order. With no environment or
// function (the function is being finalized) there is nothing to do: the
// values go with the slot.
void call_js(napi_env env, napi_value js_fn, void* context, void*) {
    if (!env || !js_fn) return;
    auto* d = static_cast<FnData*>(context);
    std::vector<std::unique_ptr<EventPayload>> batch;
    {
        std::lock_guard lock(*d->mutex);
        batch.swap(d->fn->pending);
        d->fn->call_queued = false;
    }
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    for (size_t start = 0; start < batch.size();) {
        size_t end = start + 1;
        while (end < batch.size() && typeid(*batch[end]) == typeid(*batch[start])) ++end;
        call_run(env, js_fn, undefined, context, std::span(batch).subspan(start, end - start));
        start = end;
    }
}

struct TextPayload final : EventPayload {
    explicit TextPayload(std::string t) : text(std::move(t)) {}
    Result<napi_value> to_js(napi_env env, void*) override { return napi::make_string(env, text); }
    std::string text;
};

template <class Record>
struct RecordPayload final : EventPayload {
    explicit RecordPayload(Record r) : record(std::move(r)) {}
    Result<napi_value> to_js(napi_env env, void*) override { return napi::to_js(env, record); }
    std::optional<napi_value> run_to_js(napi_env env, std::span<const std::unique_ptr<EventPayload>> run) override {
        std::vector<Record> records;
        records.reserve(run.size());
        for (const auto& p : run) records.push_back(std::move(static_cast<RecordPayload&>(*p).record));
        auto array = napi::to_js(env, records);
        // Handed back, so that a value converted alone is still whole.
        for (size_t i = 0; i < run.size(); ++i)
            static_cast<RecordPayload&>(*run[i]).record = std::move(records[i]);
        if (!array) return std::nullopt;
        return array.value();
    }
    Record record;
};
using AckPayload = RecordPayload<models::AckObject>;
using MatPayload = RecordPayload<models::MatObject>;

// Call under the slots' mutex.
void release(CallbackFn& held) {
    if (held.closed) return;
    held.closed = true;
    napi_release_threadsafe_function(held.fn, napi_tsfn_release);
}

}  // namespace

EventCallbacks::~EventCallbacks() {
    std::lock_guard lock(*mutex_);
    for (auto& slot : slots_)
        if (slot) release(*slot);
}

Result<void> EventCallbacks::install(napi_env env, ws::Slot slot, napi_value js_fn) {
    auto fn = std::make_shared<CallbackFn>();
    auto data = std::make_unique<FnData>(FnData{mutex_, fn});
    napi_value name = nullptr;
    napi_status s = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
    // No queue limit: the listener never waits, and nothing is dropped while
    // a synchronous method keeps the JavaScript thread busy.
    if (s == napi_ok)
        s = napi_create_threadsafe_function(env, js_fn, nullptr, name, 0, 1, data.get(), finalize_fn, data.get(),
                                            call_js, &fn->fn);
    if (s != napi_ok) return fail(Error{std::string(napi::status_name(s))});
    data.release();  // the finalizer owns it now
    std::lock_guard lock(*mutex_);
    auto& held = slots_[static_cast<size_t>(slot)];
    if (held) release(*held);
    held = std::move(fn);
    return {};
}

void EventCallbacks::deliver(ws::Slot slot, std::unique_ptr<EventPayload> payload) {
    std::lock_guard lock(*mutex_);
    const auto& held = slots_[static_cast<size_t>(slot)];
    if (!held || held->closed) return;
    held->pending.push_back(std::move(payload));
    if (!held->call_queued)
        held->call_queued = napi_call_threadsafe_function(held->fn, nullptr, napi_tsfn_nonblocking) == napi_ok;
}

void EventCallbacks::deliver_text(ws::Slot slot, std::string text) {
    deliver(slot, std::make_unique<TextPayload>(std::move(text)));
}

Result<void> EventCallbacks::deliver_notification(std::string text) {
    auto event = models::parse_notification(text);
    if (!event) return fail(std::move(event).error());
    if (auto* ack = event->ack()) deliver(ws::Slot::Order, std::make_unique<AckPayload>(std::move(*ack)));
    else if (auto* mat = event->mat()) deliver(ws::Slot::Filled, std::make_unique<MatPayload>(std::move(*mat)));
    return {};
}

}  // namespace tellsar::addon
