/*
 * Converts described records and lists between C++ storage and JavaScript values by walking their
 * field tables. A record is written by the argument road first, then the tape road, and only then
 * property by property; a list skips the argument road. value_to_js picks the conversion for one
 * value by its field kind and reaches nested records and lists through the property-by-property
 * writers. Reading walks the fields in declaration order, hands each present property to a
 * matching JsFieldReader or else to convert_field, and adds the record and field name to any
 * failure except a missing required field.
 */
#include "napi/record_js.h"

#include <cstring>
#include <string>

#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_args.h"
#include "napi/record_tape.h"

namespace tellsar::napi {

using json::FieldKind;

namespace {

// `v` must point to a present value of `kind`. The record and enum accessors are called only for
// their own kinds. Nested records go to record_to_js_each, not record_to_js, so a value inside a
// record already on this road does not try the fast roads again.
Result<napi_value> value_to_js(napi_env env, FieldKind kind, const void* v,
                               const json::RecordDesc& (*record)(), const json::ListDesc* list,
                               const json::EnumDesc& (*enumeration)()) {
    switch (kind) {
        case FieldKind::String: return make_string(env, *static_cast<const std::string*>(v));
        case FieldKind::I32: return make_i32(env, *static_cast<const int32_t*>(v));
        case FieldKind::F64: return make_f64(env, *static_cast<const double*>(v));
        case FieldKind::Bool: return make_bool(env, *static_cast<const bool*>(v));
        case FieldKind::Enum: return make_string(env, enumeration().variant_name(v));
        case FieldKind::Record: return record_to_js_each(env, record(), v);
        case FieldKind::List: return list_to_js_each(env, *list, v);
    }
    // Reached only for a kind value outside the named cases.
    return fail(status_error(napi_generic_failure, "unknown field kind"));
}

}  // namespace

// A fast road's nullopt means it could not be taken and left nothing pending, so the next road may
// run. A Result it gives, failure included, is final: a setter's exception stays pending and must
// not be answered by writing again.
Result<napi_value> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record) {
    if (auto fast = args::record_to_js(env, desc, record)) return std::move(*fast);
    if (auto fast = tape::record_to_js(env, desc, record)) return std::move(*fast);
    return record_to_js_each(env, desc, record);
}

// There is no argument road here, since that road takes only records of plain values.
Result<napi_value> list_to_js(napi_env env, const json::ListDesc& desc, const void* list, ListCut* cut,
                              napi_value into) {
    if (auto fast = tape::list_to_js(env, desc, list, cut, into)) return std::move(*fast);
    return list_to_js_each(env, desc, list, cut, into);
}

// The first failure ends the walk; properties already set stay on an object the caller never
// receives.
Result<napi_value> record_to_js_each(napi_env env, const json::RecordDesc& desc, const void* record) {
    auto object = new_object(env);
    if (!object) return object;
    for (const json::FieldDesc& f : desc.fields) {
        const void* v = f.get(record);
        // An absent optional field (null from get) gets no property at all.
        if (!v) continue;
        auto value = value_to_js(env, f.kind, v, f.record_desc, f.list, f.enum_desc);
        if (!value) return fail(std::move(value).error());
        if (auto r = set_property(env, object.value(), f.js_name, value.value()); !r)
            return fail(std::move(r).error());
    }
    return object;
}

Result<napi_value> list_to_js_each(napi_env env, const json::ListDesc& desc, const void* list, ListCut* cut,
                                   napi_value into) {
    size_t n = desc.size(list);
    // With `into`, elements are set at its indices 0 to n-1 and no array is created.
    auto array = into ? Result<napi_value>(into) : new_array(env, n);
    if (!array) return array;
    // Kept up to date as it goes: an out-of-memory exception leaves no result.
    if (cut) *cut = ListCut{array.value(), 0};
    for (size_t i = 0; i < n; ++i) {
        auto value = value_to_js(env, desc.element_kind, desc.at(list, i), desc.element_record, nullptr,
                                 desc.element_enum);
        if (!value) return fail(std::move(value).error());
        if (auto r = set_element(env, array.value(), i, value.value()); !r) return fail(std::move(r).error());
        // After a failure at element i, `done` stays i: the elements before it are whole.
        if (cut) cut->done = i + 1;
    }
    return array;
}

// Keeps the status and appends the place. Example: "Expected number" for record Order, field price
// becomes "Expected number on Order.price"; the 5 reserved characters are " on " and '.'.
Error on_field(Error e, std::string_view record, std::string_view js_name) {
    e.message.reserve(e.message.size() + record.size() + js_name.size() + 5);
    e.message += " on ";
    e.message += record;
    e.message += '.';
    e.message += js_name;
    return e;
}

Error missing_field(std::string_view js_name) {
    std::string msg = "Missing field `";
    msg += js_name;
    msg += '`';
    return status_error(napi_invalid_arg, std::move(msg));
}

// A non-string fails with enum_conversion_error before `out` is touched.
Result<void> enum_from_js(napi_env env, napi_value value, const json::EnumDesc& desc, void* out) {
    auto s = to_string(env, value);
    if (!s) return fail(enum_conversion_error(desc.name, s.error()));
    // Try each ordinal in the enum's own storage, so that variant_name reads
    // an object of its type.
    auto* byte = static_cast<unsigned char*>(out);
    // Ordinals run from 0 upward; the first empty name marks the end. Example: variants "Buy" and
    // "Sell" give 0 "Buy", 1 "Sell", 2 empty, so "Sell" returns with 1 stored and "Hold" stops at
    // 2.
    for (unsigned i = 0; i < 256; ++i) {
        *byte = static_cast<unsigned char>(i);
        std::string_view name = desc.variant_name(out);
        if (name.empty()) break;
        if (name == s.value()) return {};
    }
    *byte = 0;
    return fail(no_variant_error(s.value(), desc.name));
}

namespace {

// The caller's switch on the field kind picks T, which must be the storage's type.
template <class T>
Result<void> store(Result<T> r, void* out) {
    if (!r) return fail(std::move(r).error());
    *static_cast<T*>(out) = std::move(r).value();
    return {};
}

// Nested records are read with no JsFieldReader hooks.
Result<void> convert_field(napi_env env, napi_value value, const json::FieldDesc& f, void* out) {
    switch (f.kind) {
        case FieldKind::String: return store(to_string(env, value), out);
        case FieldKind::I32: return store(to_i32(env, value), out);
        case FieldKind::F64: return store(to_f64(env, value), out);
        case FieldKind::Bool: return store(to_bool(env, value), out);
        case FieldKind::Enum: return enum_from_js(env, value, f.enumeration(), out);
        case FieldKind::Record: return record_from_js(env, value, f.nested(), out);
        case FieldKind::List: break;
    }
    // No record read from JavaScript holds a list.
    return fail(status_error(napi_generic_failure, "Lists are not read from JavaScript"));
}

}  // namespace

Result<void> record_from_js(napi_env env, napi_value value, const json::RecordDesc& desc, void* out,
                            std::span<const JsFieldReader> special) {
    for (const json::FieldDesc& f : desc.fields) {
        // The present value is empty for an absent property (undefined), which is not an error.
        auto present = get_present_property(env, value, f.js_name);
        if (!present) return fail(on_field(std::move(present).error(), desc.name, f.js_name));
        if (!present.value()) {
            // Returned without the on_field suffix.
            if (f.required) return fail(missing_field(f.js_name));
            continue;
        }
        // The field's storage is made before conversion, because both the hook and convert_field
        // write into it.
        void* storage = f.emplace(out);
        Result<void> r;
        const JsFieldReader* hook = nullptr;
        // No break: when several readers share a name, the last one is used.
        for (const JsFieldReader& s : special)
            if (s.js_name == f.js_name) hook = &s;
        if (hook) r = hook->read(env, *present.value(), storage);
        else r = convert_field(env, *present.value(), f, storage);
        if (!r) return fail(on_field(std::move(r).error(), desc.name, f.js_name));
    }
    return {};
}

}  // namespace tellsar::napi
