#include "addon/event_payloads.h"

#include <new>
#include <variant>

#include "json/record.h"
#include "napi/convert.h"
#include "napi/holder.h"
#include "napi/record_js.h"

namespace tellsar::addon {

namespace {

struct TextPayload final : EventPayload {
    explicit TextPayload(std::string t) : text(std::move(t)) {}
    size_t size() const override { return 1; }
    Result<napi_value> to_js(napi_env env, size_t) override { return napi::make_string(env, text); }
    std::string text;
};

// Part of a run, written as a list: records [first, first + count).
template <class Record>
struct Slice {
    const Record* first;
    size_t count;
};

template <class Record>
const json::ListDesc& slice_desc() {
    static const json::ListDesc desc = [] {
        json::ListDesc d{};
        d.element_kind = json::FieldKind::Record;
        d.element_record = &json::detail::record_desc_of<Record>;
        d.size = [](const void* l) { return static_cast<const Slice<Record>*>(l)->count; };
        d.at = [](const void* l, size_t i) -> const void* { return static_cast<const Slice<Record>*>(l)->first + i; };
        d.element_size = sizeof(Record);
        return d;
    }();
    return desc;
}

template <class Record>
struct Run final : EventPayload {
    size_t size() const override { return records.size(); }
    Result<napi_value> to_js(napi_env env, size_t i) override { return napi::to_js(env, records[i]); }
    PayloadValues to_js(napi_env env, size_t from, size_t count) override {
        // The values go to a holder with no prototype: nothing of the
        // program's on Array.prototype's chain (a setter, a read-only index,
        // a proxy), there before or added while they convert, can see, take,
        // replace or refuse them, as values made alone never meet it. Its
        // first `done` indices are then its own.
        auto holder = napi::new_holder(env);
        if (!holder) return {};
        PayloadValues out;
        napi::ListCut cut;
        const Slice<Record> slice{records.data() + from, count};
        try {
            auto array = napi::list_to_js(env, slice_desc<Record>(), &slice, &cut, *holder);
            if (array) return PayloadValues{array.value(), count, std::nullopt, nullptr};
            out.failure = std::move(array).error();
        } catch (const std::bad_alloc&) {
            out.failure = Error{"Out of memory"};
        }
        bool pending = false;
        if (napi_is_exception_pending(env, &pending) == napi_ok && pending)
            napi_get_and_clear_last_exception(env, &out.thrown);
        // Failed before any record was written: each is made alone.
        if (!cut.array && !out.thrown) return PayloadValues{};
        out.array = cut.array;
        out.done = cut.done;
        return out;
    }
    std::vector<Record> records;
};

}  // namespace

std::unique_ptr<EventPayload> text_payload(std::string text) { return std::make_unique<TextPayload>(std::move(text)); }

std::vector<RecordRun> record_runs(std::vector<models::NotificationEvent>& events) {
    std::vector<RecordRun> runs;
    size_t i = 0;
    while (i < events.size()) {
        const size_t kind = events[i].record.index();
        size_t end = i + 1;
        while (end < events.size() && events[end].record.index() == kind) ++end;
        // Sized once: records never move for a run's growth.
        auto take = [&]<class Record>(ws::Slot slot) {
            auto run = std::make_unique<Run<Record>>();
            run->records.reserve(end - i);
            for (size_t k = i; k < end; ++k) run->records.push_back(std::move(std::get<Record>(events[k].record)));
            runs.push_back({slot, std::move(run)});
        };
        if (events[i].ack()) take.template operator()<models::AckObject>(ws::Slot::Order);
        else if (events[i].mat()) take.template operator()<models::MatObject>(ws::Slot::Filled);
        i = end;
    }
    events.clear();
    return runs;
}

}  // namespace tellsar::addon
