/*
 * Implements the tape road: records and lists are encoded onto a Tape and handed with a compiled
 * builder to run(). build() looks up or compiles the builder under the description's address,
 * encodes the value and runs it; any failure before run() gives nullopt. ListStream and
 * RecordStream each hold a StreamedList, whose tape is opened as a list when it is made, filled
 * batch by batch through a ListSink, then closed and run in finish(). Both compile everything they
 * need in open(), so finish() compiles nothing. RecordStream::finish splices the streamed list
 * into a fresh tape for the whole record and runs the same builder as record_to_js.
 */
#include "napi/record_tape.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "napi/builder_run.h"
#include "napi/builder_source.h"
#include "napi/compiled_functions.h"
#include "napi/error.h"
#include "napi/tape.h"
#include "napi/tape_storage.h"

namespace tellsar::napi::tape {

namespace {

using json::FieldKind;

// The LentStorage guard spans both encoding and run(), so the tape's storage is lent for the whole
// call.
template <class Encode, class MakeSource>
std::optional<Result<napi_value>> build(napi_env env, const void* key, Encode&& encode, MakeSource&& source,
                                        ListCut* cut = nullptr, napi_value into = nullptr) {
    auto builder = builder_for(env, key, std::forward<MakeSource>(source));
    Tape tape;
    const LentStorage storage(tape);
    // Either failure gives nullopt before any JavaScript runs, and the caller takes the
    // property-by-property road.
    if (!builder || !encode(tape)) return std::nullopt;
    return run(env, *builder, tape, cut, into);
}

// The builder of a stream, and the tables' gatherer too: its finish()
// compiles nothing.
template <class MakeSource>
std::optional<napi_value> stream_builder(napi_env env, const void* key, MakeSource&& source) {
    auto builder = builder_for(env, key, std::forward<MakeSource>(source));
    // The gatherer is compiled here under the address of kGather, because finish() compiles
    // nothing.
    if (!builder || !function_for(env, &kGather, [] { return std::optional<std::string>(kGather); }))
        return std::nullopt;
    return builder;
}

// The one list field of a record, when its elements are records.
const json::FieldDesc* only_record_list(const json::RecordDesc& desc) {
    // Example: fields id and items (a list of records) give items; a list of integers, or a second
    // list, gives null.
    const json::FieldDesc* found = nullptr;
    for (const json::FieldDesc& f : desc.fields) {
        if (f.kind != FieldKind::List) continue;
        if (found || f.list->element_kind != FieldKind::Record) return nullptr;
        found = &f;
    }
    return found;
}

// A list put on a tape batch by batch as it is read: what ListStream and
// RecordStream share.
struct StreamedList {
    napi_env env;
    napi_value builder;
    const json::ListDesc& list;
    Tape tape;
    // Turns false at the first batch that fails to encode; later batches are ignored and closed()
    // fails.
    bool encoded = true;

    // Storage is lent for the object's lifetime and given back by the destructor; the list is
    // opened before any batch arrives.
    StreamedList(napi_env e, napi_value b, const json::ListDesc& l) : env(e), builder(b), list(l) {
        lend(tape);
        tape.open_list();
    }
    ~StreamedList() { give_back(tape); }
    // Copying is deleted because each sink keeps `this` as its context and the destructor gives
    // the storage back.
    StreamedList(const StreamedList&) = delete;
    StreamedList& operator=(const StreamedList&) = delete;

    // The sink whose batches go onto the tape.
    json::ListSink sink(const json::FieldDesc& field, size_t batch) {
        json::ListSink out;
        out.field = &field;
        out.context = this;
        out.batch = batch;
        // A lambda without captures, so it can serve as a plain function pointer; its state comes
        // through `context`.
        out.take = [](void* context, const void* l, size_t more) {
            auto* s = static_cast<StreamedList*>(context);
            if (s->encoded) s->encoded = s->tape.more_elements(s->list, l, more);
        };
        return out;
    }
    // The list is closed only if every batch encoded.
    bool closed() { return encoded && tape.close_list(); }
};

}  // namespace

// Keyed by the description's address; the argument road keys its function by the field table
// instead.
std::optional<Result<napi_value>> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record) {
    return build(
        env, &desc, [&](Tape& t) { return t.record(desc, record, 0); }, [&] { return record_source(desc); });
}

std::optional<Result<napi_value>> list_to_js(napi_env env, const json::ListDesc& desc, const void* list,
                                             ListCut* cut, napi_value into) {
    return build(
        env, &desc, [&](Tape& t) { return t.list(desc, list, 0); }, [&] { return list_source(desc); }, cut, into);
}

struct ListStream::State : StreamedList {
    using StreamedList::StreamedList;
};

ListStream::ListStream(std::unique_ptr<State> s) : s_(std::move(s)) {}
ListStream::ListStream(ListStream&&) noexcept = default;
ListStream::~ListStream() = default;

// nullopt when the builder or the gatherer cannot be compiled, before any reading.
std::optional<ListStream> ListStream::open(napi_env env, const json::ListDesc& desc) {
    auto builder = stream_builder(env, &desc, [&] { return list_source(desc); });
    if (!builder) return std::nullopt;
    return ListStream(std::make_unique<State>(env, *builder, desc));
}

json::ListSink ListStream::sink(const json::FieldDesc& field, size_t batch) { return s_->sink(field, batch); }

Result<napi_value> ListStream::finish() {
    State& s = *s_;
    std::optional<Result<napi_value>> out;
    // No cut or `into` here. A failed close and a run() that gives nullopt both end in the same
    // generic failure.
    if (s.closed()) out = run(s.env, s.builder, s.tape);
    if (!out) return fail(status_error(napi_generic_failure, "Failed to write the result"));
    return std::move(*out);
}

// The descriptions are held by reference and must outlive the stream.
struct RecordStream::State : StreamedList {
    const json::RecordDesc& desc;
    const json::FieldDesc& field;
    State(napi_env env, napi_value builder, const json::RecordDesc& d, const json::FieldDesc& f)
        : StreamedList(env, builder, *f.list), desc(d), field(f) {}
};

RecordStream::RecordStream(std::unique_ptr<State> s) : s_(std::move(s)) {}
RecordStream::RecordStream(RecordStream&&) noexcept = default;
RecordStream::~RecordStream() = default;

std::optional<RecordStream> RecordStream::open(napi_env env, const json::RecordDesc& desc) {
    // Checked before anything is compiled.
    const json::FieldDesc* field = only_record_list(desc);
    if (!field) return std::nullopt;
    // The same builder as the record's whole road.
    auto builder = stream_builder(env, &desc, [&] { return record_source(desc); });
    if (!builder) return std::nullopt;
    return RecordStream(std::make_unique<State>(env, *builder, desc, *field));
}

json::ListSink RecordStream::sink(size_t batch) { return s_->sink(s_->field, batch); }

Result<napi_value> RecordStream::finish(const void* record) {
    State& s = *s_;
    std::optional<Result<napi_value>> out;
    if (s.closed()) {
        // A fresh tape for the whole record. The streamed elements are spliced in under the list
        // field before the record's other fields are encoded around them.
        Tape tape;
        const LentStorage storage(tape);
        tape.splice(s.field, s.tape);
        if (tape.record(s.desc, record, 0)) out = run(s.env, s.builder, tape);
    }
    if (!out) return fail(status_error(napi_generic_failure, "Failed to write the result"));
    return std::move(*out);
}

}  // namespace tellsar::napi::tape
