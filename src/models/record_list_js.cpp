/*
 * Builds JavaScript objects for flat records faster than the generic writer: it makes each
 * property-name string once and defines all of an object's properties in a single call.
 * record_list_to_js makes the names once per list, while RecordKeys keeps them as references
 * across calls. Both use Cache, which also reuses enum-name strings. Any record that is not flat,
 * and any failed setup, is handed to the generic writer in napi/record_js.h.
 */
#include "models/record_list_js.h"

#include <array>
#include <string>
#include <string_view>

#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/record_js.h"

namespace tellsar::models {

namespace {

using json::FieldKind;

// Sets the size of the fixed per-conversion arrays. A record with more fields than this, for
// example one with 65 fields, is not flat and goes to the generic writer.
constexpr size_t kMaxFields = 64;
// These are the attributes a property gets from plain assignment, so the objects built here match
// the generic writer's.
constexpr auto kDataProperty =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

bool flat(const json::RecordDesc& desc) {
    if (desc.fields.size() > kMaxFields) return false;
    for (const json::FieldDesc& f : desc.fields)
        if (f.kind == FieldKind::Record || f.kind == FieldKind::List) return false;
    return true;
}

// What one list conversion creates once: the property names, and the enum
// names met so far (one byte per enum value, see napi/record_js.h).
struct Cache {
    napi_env env;
    const json::RecordDesc& desc;
    std::array<napi_value, kMaxFields> keys{};
    // Eight cached names per field, indexed by the enum's byte. Ordinal 2 is made once and reused
    // by every later record; ordinal 9 is outside the cache and is made anew each time.
    std::array<std::array<napi_value, 8>, kMaxFields> variants{};

    Result<napi_value> value(size_t i, const void* v) {
        const json::FieldDesc& f = desc.fields[i];
        switch (f.kind) {
            case FieldKind::String: return napi::make_string(env, *static_cast<const std::string*>(v));
            case FieldKind::I32: return napi::make_i32(env, *static_cast<const int32_t*>(v));
            case FieldKind::F64: return napi::make_f64(env, *static_cast<const double*>(v));
            case FieldKind::Bool: return napi::make_bool(env, *static_cast<const bool*>(v));
            case FieldKind::Enum: {
                auto ordinal = *static_cast<const unsigned char*>(v);
                if (ordinal >= variants[i].size()) return napi::make_string(env, f.enumeration().variant_name(v));
                napi_value& slot = variants[i][ordinal];
                if (!slot) {
                    auto made = napi::make_string(env, f.enumeration().variant_name(v));
                    if (!made) return made;
                    slot = made.value();
                }
                return slot;
            }
            case FieldKind::Record:
            case FieldKind::List: break;
        }
        // Reached only for Record or List kinds, which flat() has already turned away.
        return fail(napi::status_error(napi_generic_failure, "unexpected field kind"));
    }

    // One object, all properties defined in one call. When that call fails
    // the properties are set one by one, so the error names the field.
    Result<napi_value> object(const void* record) {
        std::array<napi_property_descriptor, kMaxFields> props;
        size_t n = 0;
        for (size_t i = 0; i < desc.fields.size(); ++i) {
            const void* v = desc.fields[i].get(record);
            // A null pointer means the field is absent. Skipping it keeps props compacted, so n
            // counts present fields while keys stays indexed by field position.
            if (!v) continue;
            auto value = this->value(i, v);
            if (!value) return value;
            props[n++] = {nullptr, keys[i], nullptr, nullptr, nullptr, value.value(), kDataProperty, nullptr};
        }
        auto object = napi::new_object(env);
        if (!object) return object;
        if (napi_define_properties(env, object.value(), n, props.data()) == napi_ok) return object;
        return napi::record_to_js(env, desc, record);
    }
};

}  // namespace

void RecordKeys::release(napi_env env) {
    for (napi_ref r : refs_) napi_delete_reference(env, r);
    refs_.clear();
}

Result<napi_value> RecordKeys::to_js(napi_env env, const void* record) {
    if (!flat(desc_)) return napi::record_to_js(env, desc_, record);
    // The enum-name cache lives only for this call, so enum names are remade for each record; only
    // the property names persist between calls.
    Cache cache{env, desc_};
    if (refs_.empty()) {
        for (const json::FieldDesc& f : desc_.fields) {
            napi_value key = nullptr;
            napi_ref ref = nullptr;
            if (napi_create_string_utf8(env, f.js_name.data(), f.js_name.size(), &key) != napi_ok ||
                napi_create_reference(env, key, 1, &ref) != napi_ok) {
                // Drops the references made so far, so a later call starts again from scratch
                // instead of working with a partial set.
                release(env);
                return napi::record_to_js(env, desc_, record);
            }
            refs_.push_back(ref);
        }
    }
    // The references are turned back into handles on every call, because a napi_value is valid
    // only in the scope that obtained it.
    for (size_t i = 0; i < refs_.size(); ++i)
        if (napi_get_reference_value(env, refs_[i], &cache.keys[i]) != napi_ok || !cache.keys[i])
            return napi::record_to_js(env, desc_, record);
    return cache.object(record);
}

Result<napi_value> record_list_to_js(napi_env env, const json::ListDesc& desc, const void* list) {
    if (desc.element_kind != FieldKind::Record || !flat(desc.element_record()))
        return napi::list_to_js(env, desc, list);
    Cache cache{env, desc.element_record()};
    const size_t size = desc.size(list);
    // Names are made only for a non-empty list, so an empty list creates no strings. For 10,000
    // records of 20 fields, this makes 20 name strings instead of 200,000.
    for (size_t i = 0; i < cache.desc.fields.size() && size > 0; ++i) {
        const std::string_view name = cache.desc.fields[i].js_name;
        if (napi_create_string_utf8(env, name.data(), name.size(), &cache.keys[i]) != napi_ok)
            return napi::list_to_js(env, desc, list);
    }
    auto array = napi::new_array(env, size);
    if (!array) return array;
    // One handle scope for the whole list: the cached names must outlive
    // every record.
    for (size_t i = 0; i < size; ++i) {
        auto object = cache.object(desc.at(list, i));
        if (!object) return object;
        if (auto r = napi::set_element(env, array.value(), i, object.value()); !r) return fail(std::move(r).error());
    }
    return array;
}

}  // namespace tellsar::models
