#include "json/record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tellsar::json {

namespace detail {

using namespace errors;

namespace {

// Short keys compared inline: a library call per key costs more than the key.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    while (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
        a += 8;
        b += 8;
        n -= 8;
    }
    while (n > 0) {
        if (*a++ != *b++) return false;
        --n;
    }
    return true;
}

inline bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

}  // namespace

// The generic record reader. It works on the reader's low-level forms (false
// with the error kept in the reader) so that the hot path builds no Result.
struct RecordReading {
    static bool hook(Reader& r, ReadHook h, void* out) {
        auto res = h(r, out);
        if (res) return true;
        JsonError e = std::move(res).error();
        if (e.line == 0) e = r.error_after_value(e.message);
        return r.fail_with(std::move(e));
    }

    static bool value(Reader& r, FieldKind kind, const RecordDesc& (*rec)(), const ListDesc* list,
                      const EnumDesc& (*en)(), void* out) {
        switch (kind) {
            case FieldKind::String: return r.string_value(*static_cast<std::string*>(out), "a string");
            case FieldKind::I32: return r.i32_value(*static_cast<int32_t*>(out));
            case FieldKind::F64: return r.f64_value(*static_cast<double*>(out));
            case FieldKind::Bool: return r.bool_value(*static_cast<bool*>(out));
            case FieldKind::Enum: return hook(r, en().read, out);
            case FieldKind::Record: return record(r, rec(), out);
            case FieldKind::List: return list_value(r, *list, out);
        }
        return false;
    }

    static bool field(Reader& r, const FieldDesc& f, void* rec) {
        if (f.nullable) {
            bool was_null = false;
            if (!r.null_rule(was_null)) return false;
            if (was_null) return true;
        }
        void* out = f.emplace(rec);
        if (const ListSink* sink = r.list_sink(); sink && sink->field == &f) [[unlikely]]
            return streamed_list(r, *f.list, out, *sink);
        if (f.read) return hook(r, f.read, out);
        return value(r, f.kind, f.record_desc, f.list, f.enum_desc, out);
    }

    static bool record(Reader& r, const RecordDesc& d, void* out) {
        const int c = r.peek_nonws();
        if (c == '{' || c == '[') {
            if (!r.enter_level()) return false;
            r.advance();
            if (!(c == '{' ? object_form(r, d, out) : array_form(r, d, out))) return false;
            r.leave();
            return true;
        }
        if (c == -1) return r.fail_at(r.peeked_pos(), kEofValue);
        std::string expected = "struct ";
        expected += d.name;
        return r.fail_invalid_type(expected);
    }

    // The text at the cursor is `key` and its closing quote. Declared keys
    // are plain text, so equal bytes mean an equal key with no escapes.
    static bool key_at_cursor(const Reader& r, std::string_view key) {
        const size_t n = key.size();
        const std::string_view rest = r.rest();
        return rest.size() > n && rest[n] == '"' && same_bytes(rest.data(), key.data(), n);
    }

    // Cursor after '{'.
    static bool object_form(Reader& r, const RecordDesc& d, void* out) {
        const size_t n = d.fields.size();
        std::array<uint64_t, 4> small{};
        std::vector<uint64_t> large;
        uint64_t* seen = small.data();
        if (n > 256) {
            large.assign((n + 63) / 64, 0);
            seen = large.data();
        }
        size_t hint = 0;  // keys usually come in declaration order
        for (bool first = true;; first = false) {
            const Step step = r.next_member(first);
            if (step == Step::End) break;
            if (step == Step::Failed) return false;
            size_t idx = n;
            std::string_view key;
            if (hint < n && key_at_cursor(r, d.fields[hint].key)) {
                // The expected key, written plainly: no scan, no decoding.
                key = d.fields[hint].key;
                r.advance(key.size() + 1);
                idx = hint;
            } else {
                if (!r.parse_key(key)) return false;
                for (size_t i = 0; i < n; ++i) {
                    if (same_text(d.fields[i].key, key)) {
                        idx = i;
                        break;
                    }
                }
            }

            if (idx == n) {
                // Not ours: skipped whatever it holds, without nesting budget.
                if (!r.colon() || !r.skip_any()) return false;
                continue;
            }
            const uint64_t bit = uint64_t{1} << (idx & 63);
            if (seen[idx >> 6] & bit) {
                // Refused before its value is read; the position counts what
                // follows the key up to the next significant byte.
                const std::string msg = duplicate_field(key);
                const int next = r.peek_nonws();
                if (next == '}') {
                    r.advance();
                    return r.fail_at(r.consumed_pos(), msg);
                }
                return r.fail_at(r.looked_pos(), msg);
            }
            seen[idx >> 6] |= bit;
            hint = idx + 1;
            if (!r.colon() || !field(r, d.fields[idx], out)) return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const auto& f = d.fields[i];
            if (f.required && !(seen[i >> 6] & (uint64_t{1} << (i & 63))))
                return r.fail_at(r.consumed_pos(), missing_field(f.key));
        }
        return true;
    }

    // Cursor after '['.
    static bool array_form(Reader& r, const RecordDesc& d, void* out) {
        const size_t n = d.fields.size();
        for (size_t i = 0; i < n; ++i) {
            const Step step = r.next_element(i == 0);
            if (step == Step::End) return r.fail_at(r.consumed_pos(), invalid_length(i, d.name, n));
            if (step == Step::Failed) return false;
            if (!field(r, d.fields[i], out)) return false;
        }
        // Past the last field only the closing bracket may come.
        const int c = r.peek_nonws();
        if (c == ']') {
            r.advance();
            return true;
        }
        if (c == -1) return r.fail_at(r.peeked_pos(), kEofList);
        if (c == ',') {
            r.advance();
            if (r.peek_nonws() == ']') return r.fail_at(r.peeked_pos(), kTrailingComma);
        }
        return r.fail_at(r.peeked_pos(), kTrailingCharacters);
    }

    // Guesses a long list's length from the size of its first element and
    // the text left, so that its storage grows once. The guess is held to a
    // few times the text left, and room left unused is given back at the end.
    // Only the outermost list is guessed for: the text left bounds its
    // extent, while a list inside one of its elements (a holding's details)
    // ends long before, and each such guess would map and give back room
    // for the whole text.
    static bool reserve_by_first(const Reader& r, const ListDesc& l, void* out, size_t first_bytes) {
        if (!l.reserve || first_bytes == 0) return false;
        const size_t rest = r.rest().size();
        size_t guess = rest / first_bytes;
        if (guess < 16) return false;
        const size_t bound = 4 * rest / (l.element_size ? l.element_size : 1);
        if (guess > bound) guess = bound;
        if (guess < 16) return false;
        l.reserve(out, guess);
        return true;
    }

    // Consumes the '[' at the cursor, taking its nesting unit; `outermost`
    // tells whether no other list is being read.
    static bool enter_list(Reader& r, bool& outermost) {
        const int c = r.peek_nonws();
        if (c != '[') {
            if (c == -1) return r.fail_at(r.peeked_pos(), kEofValue);
            return r.fail_invalid_type("a sequence");
        }
        if (!r.enter_level()) return false;
        r.advance();
        outermost = r.open_list();
        return true;
    }

    static bool list_value(Reader& r, const ListDesc& l, void* out) {
        bool outermost = false;
        if (!enter_list(r, outermost)) return false;
        bool reserved = false;
        for (size_t i = 0;; ++i) {
            const Step step = r.next_element(i == 0);
            if (step == Step::End) break;
            if (step == Step::Failed) return false;
            const size_t start = r.offset();
            if (!r.take_record_bytes(l.element_size)) return false;
            void* e = l.emplace_back(out);
            if (!value(r, l.element_kind, l.element_record, nullptr, l.element_enum, e)) return false;
            if (i == 0 && outermost) reserved = reserve_by_first(r, l, out, r.offset() - start);
        }
        r.close_list(outermost);
        if (reserved) l.trim(out);
        r.leave();
        r.value_closed();
        return true;
    }

    // As list_value, the elements read into `out` a batch at a time and
    // handed to the sink.
    static bool streamed_list(Reader& r, const ListDesc& l, void* out, const ListSink& sink) {
        bool outermost = false;
        if (!enter_list(r, outermost)) return false;
        const size_t batch = sink.batch > 0 ? sink.batch : 1;
        l.reserve(out, batch);
        size_t filled = 0;
        const size_t start = r.offset();
        for (size_t i = 0;; ++i) {
            const Step step = r.next_element(i == 0);
            if (step == Step::End) break;
            if (step == Step::Failed) return false;
            if (!r.take_record_bytes(l.element_size)) return false;
            if (filled == batch) {
                size_t more = 0;
                if (i == batch) {
                    // Elements the size of these in the text left, held to one per 16 bytes
                    // and to what the bound on record bytes lets through.
                    const size_t rest = r.rest().size(), used = r.offset() - start;
                    more = used > 0 ? std::min(rest / 16, static_cast<size_t>(double(rest) / double(used) * double(i))) : 0;
                    more = std::min(more, r.record_bytes_left() / std::max<size_t>(l.element_size, 1));
                }
                sink.take(sink.context, out, more);
                l.clear(out);
                filled = 0;
            }
            void* e = l.emplace_back(out);
            ++filled;
            if (!value(r, l.element_kind, l.element_record, nullptr, l.element_enum, e)) return false;
        }
        if (filled > 0) sink.take(sink.context, out, 0);
        l.clear(out);
        l.trim(out);
        r.close_list(outermost);
        r.leave();
        r.value_closed();
        return true;
    }
};

}  // namespace detail

Result<void, JsonError> read_record_into(Reader& r, const RecordDesc& desc, void* out) {
    if (!detail::RecordReading::record(r, desc, out)) return fail(r.take_error());
    r.value_closed();
    return {};
}

const FieldDesc* sole_list_field(const RecordDesc& desc, const ListDesc& list) {
    if (desc.fields.size() != 1) return nullptr;
    const FieldDesc& f = desc.fields[0];
    return f.kind == FieldKind::List && f.list == &list ? &f : nullptr;
}

Result<void, JsonError> read_record_streamed(Reader& r, const RecordDesc& desc, void* out, const ListSink& sink) {
    r.stream_list_to(&sink);
    const bool ok = detail::RecordReading::record(r, desc, out);
    r.stream_list_to(nullptr);
    if (!ok) return fail(r.take_error());
    r.value_closed();
    return {};
}

Result<void, JsonError> read_whole_streamed(std::string_view whole_text, const RecordDesc& desc, void* out,
                                            const ListSink& sink, Positions rule) {
    Reader r(whole_text, rule);
    if (auto e = read_record_streamed(r, desc, out, sink); !e) return e;
    if (auto e = r.finish(); !e) return fail(std::move(e).error());
    return {};
}

Result<void, JsonError> read_list_into(Reader& r, const ListDesc& desc, void* out) {
    if (!detail::RecordReading::list_value(r, desc, out)) return fail(r.take_error());
    return {};
}

Result<void, JsonError> read_field_into(Reader& r, const FieldDesc& f, void* record) {
    if (!detail::RecordReading::field(r, f, record)) return fail(r.take_error());
    return {};
}

}  // namespace tellsar::json
