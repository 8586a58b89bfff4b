// The generic JavaScript conversions of described records (json/record.h):
// one writer and one reader walk any record's field table, so a model only
// declares its table.
//
// Writing: fields in declaration order under their JavaScript names; an absent
// optional field gets no property at all; enums as their variant names, nested
// records as objects, lists as arrays.
//
// Reading: properties one at a time in declaration order (ordinary property
// access, getters included); undefined is absent, null is present and refused
// by the conversion; a missing required property fails at once with InvalidArg
// "Missing field `{name}`"; every other failure keeps its status and gets the
// suffix " on {Record}.{name}". The first failure ends the read.
//
// Enumerations cross by name. Their EnumDesc must describe a one-byte enum whose
// variant_name gives an empty name past the last variant (models/enums.h).
#pragma once

#include <node_api.h>

#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::napi {

// Replaces the conversion of one property (matched by JavaScript name); it is
// handed the present value (not undefined) and the field's plain storage.
struct JsFieldReader {
    std::string_view js_name;
    Result<void> (*read)(napi_env env, napi_value value, void* out);
};

// How far the writing of a list got: the first `done` elements of `array`
// are whole. A failed writing stopped at element `done` (an exception the
// program's code threw there stays pending); with no array, no element was
// written.
struct ListCut {
    napi_value array = nullptr;
    size_t done = 0;
};

Result<napi_value> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record);
// A new array of the list's elements, in order; `cut`, when given, says how
// far a failed writing got (also when an out-of-memory exception ends it).
// With `into` (a holder, napi/holder.h), the elements go to its indices
// instead, and it is the result.
Result<napi_value> list_to_js(napi_env env, const json::ListDesc& desc, const void* list, ListCut* cut = nullptr,
                              napi_value into = nullptr);

// The same results made one Node-API call per value and property. The two
// above take this road only when their fast ones cannot be taken (a record of
// plain values: napi/record_args.h, then napi/record_tape.h for any record or
// list); its failures name the property or element that failed. An
// exception the program's code threw while either road wrote stays pending,
// and throw_error leaves it as it is.
Result<napi_value> record_to_js_each(napi_env env, const json::RecordDesc& desc, const void* record);
Result<napi_value> list_to_js_each(napi_env env, const json::ListDesc& desc, const void* list,
                                   ListCut* cut = nullptr, napi_value into = nullptr);

// Reads `value` into `out`, a default-constructed record of the described type.
Result<void> record_from_js(napi_env env, napi_value value, const json::RecordDesc& desc, void* out,
                            std::span<const JsFieldReader> special = {});

// " on {Record}.{name}" appended, the code kept.
Error on_field(Error e, std::string_view record, std::string_view js_name);
// InvalidArg "Missing field `{name}`".
Error missing_field(std::string_view js_name);

// JavaScript value to the enum of `desc`, stored at `out` (one byte): the
// exact variant name ("Failed to convert napi value into enum `{Enum}`. ..."
// for a non-string, InvalidArg "value `{s}` does not match any variant of
// enum `{Enum}`" for an unknown name).
Result<void> enum_from_js(napi_env env, napi_value value, const json::EnumDesc& desc, void* out);

// The same for an enum type with a description (json_enum_desc).
template <class E>
Result<E> enum_from_js(napi_env env, napi_value value) {
    E out{};
    if (auto r = enum_from_js(env, value, json_enum_desc(json::tag<E>{}), &out); !r)
        return fail(std::move(r).error());
    return out;
}

template <class T>
Result<napi_value> to_js(napi_env env, const T& record) {
    return record_to_js(env, T::json_desc(), &record);
}

template <class T>
Result<napi_value> to_js(napi_env env, const std::vector<T>& list, ListCut* cut = nullptr, napi_value into = nullptr) {
    return list_to_js(env, json::list_desc<std::vector<T>>(), &list, cut, into);
}

template <class T>
Result<T> from_js(napi_env env, napi_value value, std::span<const JsFieldReader> special = {}) {
    T out{};
    if (auto r = record_from_js(env, value, T::json_desc(), &out, special); !r) return fail(std::move(r).error());
    return out;
}

}  // namespace tellsar::napi
