// The peer of the reading benchmarks: RapidJSON's SAX reader building the
// same records, as a program using it would write that: a table of the
// record's keys (tried in order first, as they usually come), each with the
// values it takes. Every key must appear, a value of another type fails the
// read, numbers are read to full precision, unknown keys are skipped.
#pragma once

#include <rapidjson/reader.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tellsar::bench::peer {

template <class T>
struct Field {
    std::string_view key;
    // Each stores a value of its type; null when the field takes none (false:
    // the value is refused).
    bool (*text)(T&, std::string_view) = nullptr;
    bool (*integer)(T&, int64_t) = nullptr;
    bool (*real)(T&, double) = nullptr;
    bool (*boolean)(T&, bool) = nullptr;
    bool (*null)(T&) = nullptr;
};

namespace detail {

template <class M> struct member;
template <class C, class V> struct member<V C::*> {
    using record = C;
    using value = V;
};
template <auto M> using record_of = typename member<decltype(M)>::record;
template <auto M> using value_of = typename member<decltype(M)>::value;

template <class V> struct plain { using type = V; static constexpr bool optional = false; };
template <class V> struct plain<std::optional<V>> { using type = V; static constexpr bool optional = true; };

}  // namespace detail

// A field stored as it stands: std::string, int32_t, double or bool, or an
// std::optional of one (which also takes null).
template <auto M>
constexpr Field<detail::record_of<M>> field(std::string_view key) {
    using T = detail::record_of<M>;
    using V = detail::value_of<M>;
    using P = typename detail::plain<V>::type;
    Field<T> f{key};
    if constexpr (std::is_same_v<P, std::string>) {
        f.text = [](T& r, std::string_view s) {
            if constexpr (detail::plain<V>::optional) (r.*M).emplace(s);
            else (r.*M).assign(s);
            return true;
        };
    } else if constexpr (std::is_same_v<P, int32_t>) {
        f.integer = [](T& r, int64_t n) {
            if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
            (r.*M) = static_cast<int32_t>(n);
            return true;
        };
    } else if constexpr (std::is_same_v<P, double>) {
        f.integer = [](T& r, int64_t n) { (r.*M) = static_cast<double>(n); return true; };
        f.real = [](T& r, double d) { (r.*M) = d; return true; };
    } else if constexpr (std::is_same_v<P, bool>) {
        f.boolean = [](T& r, bool b) { (r.*M) = b; return true; };
    } else {
        static_assert(sizeof(P) == 0, "a field of another type needs code()");
    }
    if constexpr (detail::plain<V>::optional) f.null = [](T& r) { (r.*M).reset(); return true; };
    return f;
}

// An enumeration given as a code: `OfText` maps a string code, `OfNumber` a
// numeric one (either may be nullptr), each giving std::optional<E>.
template <auto M, auto OfText, auto OfNumber = nullptr>
constexpr Field<detail::record_of<M>> code(std::string_view key) {
    using T = detail::record_of<M>;
    using V = detail::value_of<M>;
    Field<T> f{key};
    if constexpr (!std::is_null_pointer_v<decltype(OfText)>)
        f.text = [](T& r, std::string_view s) {
            auto v = OfText(s);
            if (v) (r.*M) = *v;
            return v.has_value();
        };
    if constexpr (!std::is_null_pointer_v<decltype(OfNumber)>)
        f.integer = [](T& r, int64_t n) {
            auto v = OfNumber(n);
            if (v) (r.*M) = *v;
            return v.has_value();
        };
    if constexpr (detail::plain<V>::optional) f.null = [](T& r) { (r.*M).reset(); return true; };
    return f;
}

// Builds records of T: one (the text is an object) or a list (an array of
// objects).
template <class T>
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder<T>> {
public:
    Builder(std::span<const Field<T>> fields, T* one, std::vector<T>* list)
        : fields_(fields), one_(one), list_(list), all_((uint64_t{1} << fields.size()) - 1) {}

    bool StartObject() {
        if (skip_) return ++skip_, true;
        if (depth_ == (list_ ? 1 : 0)) {
            record_ = list_ ? &list_->emplace_back() : one_;
            seen_ = 0;
            next_ = 0;
            field_ = nullptr;
            ++depth_;
            return true;
        }
        if (depth_ == (list_ ? 2 : 1) && !field_) return skip_ = 1, true;
        return false;
    }
    bool EndObject(rapidjson::SizeType) {
        if (skip_) return --skip_, true;
        --depth_;
        return seen_ == all_;
    }
    bool StartArray() {
        if (skip_) return ++skip_, true;
        if (list_ && depth_ == 0) return ++depth_, true;
        if (depth_ == (list_ ? 2 : 1) && !field_) return skip_ = 1, true;
        return false;
    }
    bool EndArray(rapidjson::SizeType) {
        if (skip_) return --skip_, true;
        --depth_;
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (skip_) return true;
        const std::string_view key(s, n);
        field_ = nullptr;
        for (size_t k = 0; k < fields_.size(); ++k) {
            const size_t i = (next_ + k) % fields_.size();
            if (fields_[i].key == key) {
                field_ = &fields_[i];
                next_ = i + 1;
                seen_ |= uint64_t{1} << i;
                break;
            }
        }
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        return value([&](const Field<T>& f) { return f.text && f.text(*record_, std::string_view(s, n)); });
    }
    bool Int(int v) { return integer(v); }
    bool Uint(unsigned v) { return integer(v); }
    bool Int64(int64_t v) { return integer(v); }
    bool Uint64(uint64_t v) {
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Double(static_cast<double>(v));
        return integer(static_cast<int64_t>(v));
    }
    bool Double(double d) { return value([&](const Field<T>& f) { return f.real && f.real(*record_, d); }); }
    bool Bool(bool b) { return value([&](const Field<T>& f) { return f.boolean && f.boolean(*record_, b); }); }
    bool Null() { return value([&](const Field<T>& f) { return f.null && f.null(*record_); }); }

private:
    template <class Store>
    bool value(Store store) {
        if (skip_) return true;
        if (!field_) return true;  // an unknown key's value
        const Field<T>& f = *field_;
        field_ = nullptr;
        return store(f);
    }
    bool integer(int64_t v) {
        return value([&](const Field<T>& f) { return f.integer && f.integer(*record_, v); });
    }

    std::span<const Field<T>> fields_;
    T* one_;
    std::vector<T>* list_;
    T* record_ = nullptr;
    const Field<T>* field_ = nullptr;
    uint64_t all_, seen_ = 0;
    size_t next_ = 0;
    int depth_ = 0, skip_ = 0;
};

constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag;

// False when the text is not the record (or not all of it).
template <class T>
bool read_one(const std::string& text, std::span<const Field<T>> fields, T& out) {
    Builder<T> b(fields, &out, nullptr);
    rapidjson::Reader reader;
    rapidjson::StringStream in(text.c_str());
    return !reader.Parse<kFlags>(in, b).IsError() && in.Tell() == text.size();
}

template <class T>
bool read_list(const std::string& text, std::span<const Field<T>> fields, std::vector<T>& out) {
    out.clear();
    Builder<T> b(fields, nullptr, &out);
    rapidjson::Reader reader;
    rapidjson::StringStream in(text.c_str());
    return !reader.Parse<kFlags>(in, b).IsError() && in.Tell() == text.size();
}

}  // namespace tellsar::bench::peer
