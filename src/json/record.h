// Declarative records: a record is a name and an ordered table of fields, and
// ONE generic reader turns JSON into any such record. A model adds a record by
// writing its struct and its table; it writes no parsing code.
//
//   struct TimeRange {
//       std::string openTime;                       // required: plain member
//       std::optional<std::string> closeTime;       // optional: std::optional
//       static const json::RecordDesc& json_desc();
//   };
//   const json::RecordDesc& TimeRange::json_desc() {
//       static constexpr json::FieldDesc fields[] = {
//           json::field<&TimeRange::openTime>("openTime"),
//           json::field<&TimeRange::closeTime>("closeTime"),
//       };
//       static constexpr json::RecordDesc desc{"TimeRange", fields};
//       return desc;
//   }
//
// Storage: std::string, int32_t, double, bool, an enum with an EnumDesc, a
// record with json_desc(), or std::vector of one of these; std::optional<...>
// of any of them makes the field optional. The JSON key is the first argument
// of field<>(); a different JavaScript name is the second. `.with_reader(hook)`
// replaces the kind's reader for one field (a price read and then scaled);
// `.key_required()` keeps an optional field's key mandatory.
// A field under a key of kSecretKeys is secret (its value kept out of the
// logged answers); `.as_secret()` makes a field secret in its record only.
//
// Everything a writer to JavaScript needs is reachable from the descriptors at
// run time: walk RecordDesc::fields in order, get() gives the present value
// (nullptr when an optional field is absent), kind says how to write it, and
// nested(), list and enumeration() lead further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/secrets.h"

namespace tellsar::json {

enum class FieldKind : uint8_t { String, I32, F64, Bool, Enum, Record, List };

struct RecordDesc;
struct ListDesc;
struct EnumDesc;

// Reads one value at the reader's cursor into `out`, which points at the
// field's plain storage (the enum object, the double, ...).
using ReadHook = Result<void, JsonError> (*)(Reader& r, void* out);

template <class T>
struct tag {};

// An enumeration, described by the models that own it:
//   const json::EnumDesc& json_enum_desc(json::tag<Side>);   // found by ADL
struct EnumDesc {
    std::string_view name;
    // Reads the value into a plain enum object (`out` points at it). For an
    // optional field the null rule has already run: the hook sees a non-null
    // value. For a required field it sees whatever stands there.
    ReadHook read = nullptr;
    // The variant's name as JavaScript sees it; `value` points at the enum.
    std::string_view (*variant_name)(const void* value) = nullptr;
};

struct FieldDesc {
    std::string_view key;      // JSON key: plain text (no quote, backslash or control character)
    std::string_view js_name;  // JavaScript property name (the key unless renamed)
    FieldKind kind = FieldKind::String;
    bool required = true;   // the key must appear
    bool nullable = false;  // null leaves the value absent (std::optional storage)
    // The present value's plain storage, or nullptr for an absent optional.
    const void* (*get)(const void* record) = nullptr;
    // Engages an optional (default value) or returns the plain member.
    void* (*emplace)(void* record) = nullptr;
    // Absent again (optional) / default value (plain).
    void (*reset)(void* record) = nullptr;
    const RecordDesc& (*record_desc)() = nullptr;  // kind == Record
    const ListDesc* list = nullptr;                // kind == List
    const EnumDesc& (*enum_desc)() = nullptr;      // kind == Enum
    ReadHook read = nullptr;                       // replaces the kind's reader
    bool secret = false;                           // never shown in a log

    const RecordDesc& nested() const { return record_desc(); }
    const EnumDesc& enumeration() const { return enum_desc(); }

    constexpr FieldDesc with_reader(ReadHook hook) const {
        FieldDesc f = *this;
        f.read = hook;
        return f;
    }
    // An optional field whose key must still appear: null leaves it absent,
    // a missing key fails with "missing field `{key}`".
    constexpr FieldDesc key_required() const {
        FieldDesc f = *this;
        f.required = true;
        return f;
    }
    // A logged answer holding this record shows "***" for the field's value,
    // in the object form and in the array form alike.
    constexpr FieldDesc as_secret() const {
        FieldDesc f = *this;
        f.secret = true;
        return f;
    }
};

struct ListDesc {
    FieldKind element_kind = FieldKind::String;  // never List
    const RecordDesc& (*element_record)() = nullptr;
    const EnumDesc& (*element_enum)() = nullptr;
    size_t (*size)(const void* list) = nullptr;
    const void* (*at)(const void* list, size_t i) = nullptr;
    void* (*emplace_back)(void* list) = nullptr;
    // Room for n more elements, and giving back room that stayed unused:
    // a long list is read without regrowing its storage again and again.
    void (*reserve)(void* list, size_t n) = nullptr;
    void (*trim)(void* list) = nullptr;
    void (*clear)(void* list) = nullptr;  // no elements, the room kept
    size_t element_size = 0;
};

struct RecordDesc {
    std::string_view name;
    std::span<const FieldDesc> fields;
};

// --- The generic reader ---

// Reads one record at the cursor (object or array form) into `out`, a
// default-constructed object of the described type. Takes one nesting unit.
Result<void, JsonError> read_record_into(Reader& r, const RecordDesc& desc, void* out);
// Reads a JSON array of the list's elements at the cursor into `out` (the
// vector). Takes one nesting unit.
Result<void, JsonError> read_list_into(Reader& r, const ListDesc& desc, void* out);
// One field value at the cursor, as the record reader reads it (null rule for
// optional fields, the hook or the kind's reader).
Result<void, JsonError> read_field_into(Reader& r, const FieldDesc& f, void* record);

// A list handed over while it is read: the elements of `field` (a list field
// of the record being read, at its top level) go to `take` in batches of at
// most `batch`, in a vector of the list's type that is emptied after each
// call, so that a long list never lies in memory as records. The field itself
// is left an empty list (absent, when the answer holds null or no key).
// Everything else (errors, positions, the bound on record bytes) is as when
// the list is read whole; after a failure, the batches handed over are void.
// With the first batch comes a guess of how many elements follow (from the
// batch's share of the text), so that what they fill is sized once.
struct ListSink {
    const FieldDesc* field = nullptr;
    void (*take)(void* context, const void* batch, size_t more) = nullptr;
    void* context = nullptr;
    size_t batch = 256;
};

// The one field of an answer record that is a list of `list`'s type, or
// nullptr when the record has other fields too (its list is then read whole).
const FieldDesc* sole_list_field(const RecordDesc& desc, const ListDesc& list);

// read_record_into for a record whose list field goes to `sink`.
Result<void, JsonError> read_record_streamed(Reader& r, const RecordDesc& desc, void* out, const ListSink& sink);
// read_whole_into for a record whose list field goes to `sink`.
Result<void, JsonError> read_whole_streamed(std::string_view whole_text, const RecordDesc& desc, void* out,
                                            const ListSink& sink, Positions rule = Positions::Consumed);

// "Failed to read JSON: " + the reader's text.
inline Error read_failure(const JsonError& e) { return Error{"Failed to read JSON: " + e.text()}; }

namespace detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct unwrap_optional { using type = T; };
template <class T> struct unwrap_optional<std::optional<T>> { using type = T; };
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};

template <class M> struct member_traits;
template <class C, class V> struct member_traits<V C::*> {
    using record_type = C;
    using value_type = V;
};

template <class T>
concept HasRecordDesc = requires {
    { T::json_desc() } -> std::same_as<const RecordDesc&>;
};
template <class T>
concept HasEnumDesc = std::is_enum_v<T> && requires {
    { json_enum_desc(tag<T>{}) } -> std::same_as<const EnumDesc&>;
};

template <class T> const RecordDesc& record_desc_of() { return T::json_desc(); }
template <class T> const EnumDesc& enum_desc_of() { return json_enum_desc(tag<T>{}); }

template <class T>
constexpr FieldKind scalar_kind() {
    if constexpr (std::is_same_v<T, std::string>) return FieldKind::String;
    else if constexpr (std::is_same_v<T, int32_t>) return FieldKind::I32;
    else if constexpr (std::is_same_v<T, double>) return FieldKind::F64;
    else if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
    else if constexpr (HasEnumDesc<T>) return FieldKind::Enum;
    else if constexpr (HasRecordDesc<T>) return FieldKind::Record;
    else {
        static_assert(sizeof(T) == 0,
                      "field type must be std::string, int32_t, double, bool, a described enum "
                      "(json_enum_desc) or a described record (json_desc)");
        return FieldKind::String;
    }
}

template <class V> size_t vec_size(const void* l) { return static_cast<const V*>(l)->size(); }
template <class V> const void* vec_at(const void* l, size_t i) { return &(*static_cast<const V*>(l))[i]; }
template <class V> void* vec_emplace_back(void* l) { return &static_cast<V*>(l)->emplace_back(); }
template <class V> void vec_reserve(void* l, size_t n) {
    V& v = *static_cast<V*>(l);
    v.reserve(v.size() + n);
}
template <class V> void vec_clear(void* l) { static_cast<V*>(l)->clear(); }
template <class V> void vec_trim(void* l) {
    V& v = *static_cast<V*>(l);
    if (v.capacity() / 2 > v.size()) v.shrink_to_fit();
}

template <class V>
constexpr ListDesc make_list_desc() {
    using E = typename V::value_type;
    ListDesc d{};
    d.element_kind = scalar_kind<E>();
    if constexpr (HasRecordDesc<E>) d.element_record = &record_desc_of<E>;
    if constexpr (HasEnumDesc<E>) d.element_enum = &enum_desc_of<E>;
    d.size = &vec_size<V>;
    d.at = &vec_at<V>;
    d.emplace_back = &vec_emplace_back<V>;
    d.reserve = &vec_reserve<V>;
    d.trim = &vec_trim<V>;
    d.clear = &vec_clear<V>;
    d.element_size = sizeof(E);
    return d;
}

template <class V>
inline constexpr ListDesc list_desc_v = make_list_desc<V>();

template <auto M>
const void* get_member(const void* rec) {
    using T = member_traits<decltype(M)>;
    const auto& v = static_cast<const typename T::record_type*>(rec)->*M;
    if constexpr (is_optional<typename T::value_type>::value) {
        return v ? static_cast<const void*>(&*v) : nullptr;
    } else {
        return &v;
    }
}

template <auto M>
void* emplace_member(void* rec) {
    using T = member_traits<decltype(M)>;
    auto& v = static_cast<typename T::record_type*>(rec)->*M;
    if constexpr (is_optional<typename T::value_type>::value) {
        return &v.emplace();
    } else {
        return &v;
    }
}

template <auto M>
void reset_member(void* rec) {
    using T = member_traits<decltype(M)>;
    auto& v = static_cast<typename T::record_type*>(rec)->*M;
    v = typename T::value_type{};
}

}  // namespace detail

// The descriptor of the list type V (a std::vector of a field type).
template <class V>
const ListDesc& list_desc() { return detail::list_desc_v<V>; }

// One table entry, generated from the member pointer.
template <auto M>
constexpr FieldDesc field(std::string_view key, std::string_view js_name = {}) {
    using Traits = detail::member_traits<decltype(M)>;
    using Stored = typename Traits::value_type;
    using Plain = typename detail::unwrap_optional<Stored>::type;
    FieldDesc f{};
    f.key = key;
    f.js_name = js_name.empty() ? key : js_name;
    f.required = !detail::is_optional<Stored>::value;
    f.nullable = detail::is_optional<Stored>::value;
    f.secret = is_secret_key(key);
    f.get = &detail::get_member<M>;
    f.emplace = &detail::emplace_member<M>;
    f.reset = &detail::reset_member<M>;
    if constexpr (detail::is_vector<Plain>::value) {
        f.kind = FieldKind::List;
        f.list = &detail::list_desc_v<Plain>;
    } else {
        f.kind = detail::scalar_kind<Plain>();
        if constexpr (detail::HasRecordDesc<Plain>) f.record_desc = &detail::record_desc_of<Plain>;
        if constexpr (detail::HasEnumDesc<Plain>) f.enum_desc = &detail::enum_desc_of<Plain>;
    }
    return f;
}

// --- Typed entry points ---

// One record at the cursor (in-stream, nested use).
template <class T>
Result<void, JsonError> read_record_in(Reader& r, T& out) {
    return read_record_into(r, T::json_desc(), &out);
}

// A whole text holding one record, read into `out` (a record as made by
// T{}): whitespace may surround it, anything else after it fails with
// "trailing characters".
template <class T>
Result<void, JsonError> read_whole_into(std::string_view whole_text, T& out, Positions rule = Positions::Consumed) {
    Reader r(whole_text, rule);
    if (auto e = read_record_into(r, T::json_desc(), &out); !e) return fail(std::move(e).error());
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return {};
}

// The same, returning the record.
template <class T>
Result<T, JsonError> read_record(std::string_view whole_text, Positions rule = Positions::Consumed) {
    T out{};
    if (auto e = read_whole_into(whole_text, out, rule); !e) return fail(std::move(e).error());
    return out;
}

// A whole text holding a bare JSON array of records.
template <class T>
Result<std::vector<T>, JsonError> read_record_list(std::string_view whole_text,
                                                   Positions rule = Positions::Consumed) {
    Reader r(whole_text, rule);
    std::vector<T> out;
    if (auto e = read_list_into(r, list_desc<std::vector<T>>(), &out); !e) return fail(std::move(e).error());
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return out;
}

// A response body: as read_record, failures as "Failed to read JSON: ...".
// A 204 has no body, so it fails with "EOF while parsing a value".
template <class T>
Result<T, Error> read_body(std::string_view body, Positions rule = Positions::Consumed) {
    auto r = read_record<T>(body, rule);
    if (!r) return fail(read_failure(r.error()));
    return std::move(r).value();
}

// read_body for an answer whose list field goes to `sink`; `out` holds the
// rest of the answer.
template <class T>
Result<void, Error> read_body_streamed(std::string_view body, T& out, const ListSink& sink,
                                       Positions rule = Positions::Consumed) {
    if (auto r = read_whole_streamed(body, T::json_desc(), &out, sink, rule); !r) return fail(read_failure(r.error()));
    return {};
}

}  // namespace tellsar::json
