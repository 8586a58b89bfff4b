// The fast road of the generic record writer (napi/record_js.h). Building a
// JavaScript object through Node-API costs a call per value and a generic
// property definition per key; for lists of thousands of records that costs
// several times what reading the JSON did. Here the records are flattened into
// a tape (integers, doubles and a table of distinct texts), and a builder
// function, compiled once per record description and environment, turns the
// tape into the objects in JavaScript, where the engine creates them with its
// own fast paths.
//
// The builder writes exactly what the property-by-property writer writes:
// present fields in declaration order (ordinary assignment, as
// napi_set_named_property does), absent fields left off, enums as their names,
// nested records as objects and lists as arrays of their length. A text that
// occurs many times becomes one JavaScript string, used by every record.
//
// The builder and everything it is handed are the engine's own: it names no
// global (a program may have replaced Array: the lists' arrays are made by
// napi_create_array_with_length and handed over), and the tape reaches it
// without any property assignment a prototype's setter could watch. What it
// does that a program can see is what the property-by-property writer does
// too: the assignments of the results' properties and elements.
//
// Every function gives std::nullopt when the fast road cannot be taken (a
// description it does not cover, a Node-API call that failed, a builder that
// did not compile); no exception of its making is left pending then, and the
// caller writes the value property by property, which reports its own failure
// texts. An exception thrown while the builder ran (by a setter of the
// program's on a prototype) is left pending and given as the failure: it is to
// be thrown as it stands, the writing not run again.
#pragma once

#include <node_api.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::napi {
struct ListCut;  // napi/record_js.h
}

namespace tellsar::napi::tape {

std::optional<Result<napi_value>> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record);
// `cut`, when given, is set when the builder threw (the exception pending);
// `into`, when given, is written as the list's array (napi/record_js.h).
std::optional<Result<napi_value>> list_to_js(napi_env env, const json::ListDesc& desc, const void* list,
                                             ListCut* cut = nullptr, napi_value into = nullptr);

// The function compiled from source() under `key`, once per environment and
// kept with the builders; nullopt while an exception is pending (the caller's)
// or when it cannot be compiled (nothing left pending). For other writers'
// compiled functions.
std::optional<napi_value> compiled(napi_env env, const void* key,
                                   const std::function<std::optional<std::string>()>& source);
// Clears an exception a failed Node-API call left pending.
void clear_pending(napi_env env);

// A list written while it is read: each batch the reader hands over
// (json::ListSink) goes onto the tape at once, and the records it was read
// into are reused, so a long list never lies in memory as records. The
// builder is found (or compiled) by open(): between open() and finish() no
// JavaScript runs, and the reading may hold the login lock.
class ListStream {
public:
    static constexpr size_t kBatch = 256;

    // nullopt when the fast road cannot be taken: read the list whole then.
    static std::optional<ListStream> open(napi_env env, const json::ListDesc& desc);
    ListStream(ListStream&&) noexcept;
    ~ListStream();

    json::ListSink sink(const json::FieldDesc& field, size_t batch = kBatch);
    // The array of every element handed over, once the reading succeeded.
    Result<napi_value> finish();

private:
    struct State;
    explicit ListStream(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

// An answer record with one list of records among other fields: the list
// streams onto a tape of its own while it is read, and the record's other
// fields, read whole, are written around it by finish(). As ListStream
// otherwise.
class RecordStream {
public:
    // nullopt when the fast road cannot be taken (the record has no list of
    // records, or more than one): read the answer whole then.
    static std::optional<RecordStream> open(napi_env env, const json::RecordDesc& desc);
    RecordStream(RecordStream&&) noexcept;
    ~RecordStream();

    json::ListSink sink(size_t batch = ListStream::kBatch);
    // The object of `record` (the answer as read, its list left empty or
    // absent), once the reading succeeded.
    Result<napi_value> finish(const void* record);

private:
    struct State;
    explicit RecordStream(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

// An answer record W written while it is read: `read(sink, answer)` reads
// the answer into `answer` with its list going to the sink. nullopt, before
// anything is read, when it cannot stream: the caller reads the answer whole.
template <class W, class Read>
std::optional<Result<napi_value>> stream_answer_record(napi_env env, size_t batch, Read&& read) {
    auto stream = RecordStream::open(env, W::json_desc());
    if (!stream) return std::nullopt;
    W answer{};
    if (auto r = read(stream->sink(batch), answer); !r) return Result<napi_value>(fail(std::move(r).error()));
    return stream->finish(&answer);
}

template <class T> struct is_record_list : std::false_type {};
template <class E> struct is_record_list<std::vector<E>> : std::bool_constant<json::detail::HasRecordDesc<E>> {};

// An answer whose sole field is a list (json::sole_list_field), written as
// that list's array (empty when the answer holds none): `read(sink)` reads
// the answer with the list going to the sink. nullopt, before anything is
// read, when the list cannot stream: the caller reads the answer whole.
template <class Read>
std::optional<Result<napi_value>> stream_answer_list(napi_env env, const json::RecordDesc& answer,
                                                     const json::ListDesc& list, size_t batch, Read&& read) {
    const json::FieldDesc* field = json::sole_list_field(answer, list);
    if (!field) return std::nullopt;
    auto stream = ListStream::open(env, list);
    if (!stream) return std::nullopt;
    if (auto r = read(stream->sink(*field, batch)); !r) return Result<napi_value>(fail(std::move(r).error()));
    return stream->finish();
}

}  // namespace tellsar::napi::tape
