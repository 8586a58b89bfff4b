// The pull reader: one strict JSON reader over a text held in memory, with the
// system's exact error texts and positions. Record reading (record.h) and the
// enum readers of the models are built on it.
//
// Writing an enum read hook (see record.h, EnumDesc::read): the reader stands
// before the value (whitespace not yet skipped). Typical shapes:
//
//   // "B" / "S"
//   Result<void, JsonError> read_side(Reader& r, void* out) {
//       auto s = r.read_string("variant identifier");
//       if (!s) return fail(std::move(s).error());
//       if (*s == "B") { *static_cast<Side*>(out) = Side::Buy; return {}; }
//       ...
//       return fail(r.error_after_value("unknown variant `" + *s + "`, expected `B` or `S`"));
//   }
//
//   // a code that may be a string or a number
//   auto v = r.read_value();                 // whole value, nesting counted
//   if (!v) return fail(std::move(v).error());
//   ... return fail(r.error_after_value("Invalid price type number: 5"));
//
//   // the map form {"B": null}
//   if (r.peek_nonws() == '{') {
//       if (auto e = r.enter(); !e) return e;       // one nesting level
//       r.advance();                                // the '{'
//       ... r.read_string("variant identifier"), r.expect_colon(),
//       ... r.read_unit(), r.peek_nonws() == '}' then r.advance(), r.leave()
//   }
//
// Errors are values; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/error.h"
#include "json/value.h"

namespace tellsar::json {

// How an error position counts a byte that the reader looked at but did not
// consume (the byte that ends a number, the bracket of a mistyped array or
// object, the byte after a repeated key).
//  - Consumed: only consumed bytes count. Texts read whole from memory: the
//    login and order answers, notification texts, error bodies.
//  - LookedAt: every byte looked at counts. Bodies read as a stream (the
//    account-query answers).
// Both rules give the same position for every other error.
enum class Positions : uint8_t { Consumed, LookedAt };

struct ListSink;

// One step of the iteration over an array's elements or an object's members.
enum class Step : uint8_t { Item, End, Failed };

class Reader {
public:
    // Open arrays and objects allowed at once: kDepthBudget - 1.
    static constexpr int kDepthBudget = 128;
    // Bytes of list elements one text may become. `{}` is 2 bytes of text and
    // can be a record of 2 KB, so a body within the HTTP limit could ask for
    // gigabytes; real answers take about twice their text. Strings are not
    // counted: their bytes come from the text itself.
    static constexpr size_t kRecordBytes = size_t{256} << 20;

    explicit Reader(std::string_view text, Positions rule = Positions::Consumed) noexcept;

    Positions rule() const { return rule_; }
    size_t offset() const { return static_cast<size_t>(p_ - begin_); }
    bool at_end() const { return p_ == end_; }
    std::string_view rest() const { return {p_, static_cast<size_t>(end_ - p_)}; }

    // Skips JSON whitespace (space, tab, line feed, carriage return) and returns
    // the next byte (0..255) without consuming it, or -1 at the end.
    int peek_nonws() noexcept {
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c > ' ' || (c != ' ' && c != '\n' && c != '\r' && c != '\t')) return c;
            ++p_;
        }
        return -1;
    }
    // The next byte without skipping anything, or -1 at the end.
    int peek() const noexcept { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
    // Consumes one byte (the one peek returned).
    void advance() noexcept { if (p_ < end_) ++p_; }
    // Moves the cursor to `offset` (at most the end): for a walk that steps
    // over some values by rules of its own.
    void seek(size_t offset) noexcept {
        p_ = offset < static_cast<size_t>(end_ - begin_) ? begin_ + offset : end_;
    }

    // --- Errors, positioned as the system reports them ---
    // At the bytes consumed so far.
    JsonError error(std::string_view message) const;
    // Counting the byte just peeked (syntax errors at an offending byte).
    JsonError peek_error(std::string_view message) const;
    // A failure about the value just read (a custom refusal of an enum code):
    // after a number, the byte that ended it counts under Positions::LookedAt.
    JsonError error_after_value(std::string_view message) const;
    // "invalid type: {found}, expected {expected}" for the value at the cursor.
    // Scalars are read to describe them ("integer `5`", "string \"x\""); an
    // array or object is named from its bracket and not consumed. A syntax
    // error met while reading the scalar is returned instead.
    JsonError invalid_type(std::string_view expected);

    // --- Values (each skips leading whitespace; end of input before a value
    //     fails with "EOF while parsing a value") ---
    // A JSON string, escapes decoded; any other value fails with the
    // invalid-type error naming `expected`.
    Result<std::string, JsonError> read_string(std::string_view expected = "a string");
    // A JSON integer in the i32 range ("i32").
    Result<int32_t, JsonError> read_i32();
    // Any JSON number as a double ("f64").
    Result<double, JsonError> read_f64();
    // true or false ("a boolean").
    Result<bool, JsonError> read_bool();
    // The literal null; any other value fails expecting "unit".
    Result<void, JsonError> read_unit();
    // The null rule of optional fields: consumes a null and returns true, or
    // returns false with the cursor before a non-null value. "n" not followed
    // by "ull" fails with "expected ident"; the end inside the literal, or
    // before any value, with "EOF while parsing a value".
    Result<bool, JsonError> read_null();
    // One whole value of any kind; arrays and objects take nesting budget.
    Result<Value, JsonError> read_value();
    // Skips one well-formed value without counting nesting (iterative).
    Result<void, JsonError> skip_value();

    // --- Structure ---
    // After a key: optional whitespace and ':' ("expected `:`", or
    // "EOF while parsing an object" at the end).
    Result<void, JsonError> expect_colon();
    // Takes one unit of the nesting budget; call with the cursor on the '['
    // or '{' (after peek_nonws), before consuming it. Fails with
    // "recursion limit exceeded" when only one unit is left.
    Result<void, JsonError> enter();
    // Gives the unit back.
    void leave() noexcept { ++depth_; }
    // Whitespace, then the end of the text ("trailing characters" otherwise).
    Result<void, JsonError> finish();
    // Another bound than kRecordBytes for the records read from this text.
    void limit_record_bytes(size_t bytes) noexcept { record_limit_ = bytes; }

    // --- Iteration: the one grammar of arrays and objects. The caller has
    //     taken the nesting unit and consumed the '[' or '{'; `first` is true
    //     for the step right after it, false for each step after an element
    //     or a member's value. Item: the next element or member is due.
    //     End: the ']' or '}' is consumed. Failed: the error is kept for
    //     take_error(). ---
    // Item: the cursor stands before the element (whitespace skipped).
    Step next_element(bool first) {
        int c = peek_nonws();
        if (c == ']') {
            ++p_;
            return Step::End;
        }
        if (c == -1) return failed_step(errors::kEofList);
        if (!first) {
            if (c != ',') return failed_step(errors::kExpectedListComma);
            ++p_;
            c = peek_nonws();
            if (c == ']') return failed_step(errors::kTrailingComma);
            if (c == -1) return failed_step(errors::kEofValue);
        }
        return Step::Item;
    }
    // Item: the key's opening quote is consumed; read the key, then colon().
    // `eof_after_comma` is the text for an end right after a comma (the
    // skipper reports the object there, the readers the value).
    Step next_member(bool first, std::string_view eof_after_comma = errors::kEofValue) {
        int c = peek_nonws();
        if (c == '}') {
            ++p_;
            return Step::End;
        }
        if (c == -1) return failed_step(errors::kEofObject);
        if (!first) {
            if (c != ',') return failed_step(errors::kExpectedObjectComma);
            ++p_;
            c = peek_nonws();
            if (c == '}') return failed_step(errors::kTrailingComma);
            if (c == -1) return failed_step(eof_after_comma);
        }
        if (c != '"') return failed_step(errors::kKeyMustBeString);
        ++p_;
        return Step::Item;
    }
    // After a key: optional whitespace and ':' (as expect_colon), false on
    // failure with the error kept.
    bool colon() {
        const int c = peek_nonws();
        if (c == ':') {
            ++p_;
            return true;
        }
        return fail_at(peeked_pos(), c == -1 ? errors::kEofObject : errors::kExpectedColon);
    }
    // The error of the last failed step or colon().
    JsonError take_error() { return std::move(err_); }

    // --- Low-level forms, for readers built on this one (the record reader):
    //     false on failure with the error kept for take_error(), so that a hot
    //     path builds no Result. Each behaves as the Result form named. ---
    bool string_value(std::string& out, std::string_view expected);  // read_string
    bool i32_value(int32_t& out);                                     // read_i32
    bool f64_value(double& out);                                      // read_f64
    bool bool_value(bool& out);                                       // read_bool
    bool null_rule(bool& was_null);                                   // read_null
    bool skip_any();                                                  // skip_value
    bool enter_level();                                               // enter
    // The invalid-type error of invalid_type(), kept.
    bool fail_invalid_type(std::string_view expected);
    // A member's key, the cursor after its opening quote (as next_member
    // leaves it) and then after its closing quote. A key without escapes is
    // a view into the text, else into a buffer the next key reuses.
    bool parse_key(std::string_view& key);
    // Consumes n bytes the caller has matched in rest() (a known key).
    void advance(size_t n) noexcept {
        const size_t left = static_cast<size_t>(end_ - p_);
        p_ += n < left ? n : left;
    }

    // Error positions: the bytes consumed; one more for the byte just peeked;
    // and the byte peeked counted only under Positions::LookedAt.
    size_t consumed_pos() const { return static_cast<size_t>(p_ - begin_); }
    size_t peeked_pos() const;
    size_t looked_pos() const;
    // Keeps the error `message` at `pos`; false.
    bool fail_at(size_t pos, std::string_view message);
    // Keeps `e`; false.
    bool fail_with(JsonError e) {
        err_ = std::move(e);
        return false;
    }
    // The value just read ended on its own closing byte, so that
    // error_after_value() counts no byte looked at after it.
    void value_closed() noexcept { value_peeked_ = false; }

    // Record lists: a list opened inside another one's element is not the
    // outermost. open_list() tells whether this one is; close_list() gets
    // what it returned.
    bool open_list() noexcept {
        const bool outermost = !in_list_;
        in_list_ = true;
        return outermost;
    }
    void close_list(bool outermost) noexcept { in_list_ = !outermost; }
    // The list field whose elements go to a sink in batches (record.h), if any.
    void stream_list_to(const ListSink* sink) noexcept { sink_ = sink; }
    const ListSink* list_sink() const noexcept { return sink_; }
    // Counts n more bytes of list elements against the text's bound
    // (kRecordBytes or limit_record_bytes); past it, errors::too_large.
    bool take_record_bytes(size_t n) {
        if (n <= record_limit_ - record_bytes_) [[likely]] {
            record_bytes_ += n;
            return true;
        }
        return record_bytes_exceeded();
    }
    size_t record_bytes_left() const noexcept { return record_limit_ - record_bytes_; }

private:
    [[gnu::cold, gnu::noinline]] Step failed_step(std::string_view message) {
        fail_at(peeked_pos(), message);
        return Step::Failed;
    }
    [[gnu::cold, gnu::noinline]] bool record_bytes_exceeded();
    JsonError make_error(std::string_view message, size_t pos) const;

    bool parse_ident(const char* rest, size_t n);
    // Cursor on `first`, the 'n', 't' or 'f' of null, true or false.
    bool parse_literal(int first);
    // Cursor after the opening quote; decoded text appended to out.
    bool parse_string_into(std::string& out);
    bool parse_escape(std::string* out);
    bool hex4(uint32_t& out);
    bool skip_string();
    bool scan_number(Number& n);     // cursor on '-' or a digit
    bool skip_number();
    bool any_value(Value& out);

    const char* begin_;
    const char* p_;
    const char* end_;
    Positions rule_;
    bool value_peeked_ = false;  // the last scalar ended on a byte looked at
    int depth_ = kDepthBudget;
    size_t record_bytes_ = 0;  // of list elements read so far
    size_t record_limit_ = kRecordBytes;
    bool in_list_ = false;  // a record list is being read
    const ListSink* sink_ = nullptr;  // the list handed over in batches, if any
    std::string scratch_;
    JsonError err_;
};

// --- The shared optional field readers: null gives absent (the null rule of
// Reader::read_null), otherwise the field type's reader. The _from_str form
// reads a message text held in memory and shares the implementation. ---
Result<std::optional<std::string>, JsonError> read_string_or_null(Reader& r);
Result<std::optional<bool>, JsonError> read_optional_bool(Reader& r);
Result<std::optional<int32_t>, JsonError> read_optional_i32(Reader& r);
Result<std::optional<int32_t>, JsonError> read_optional_i32_from_str(Reader& r);
Result<std::optional<double>, JsonError> read_optional_f64(Reader& r);

// The {found} text of an invalid-type error for a value of the given kind.
std::string describe_found(const Value& v);
// "floating point `x`" uses this: the shortest decimal that reads back to the
// same double, written out without an exponent.
std::string format_float_plain(double x);

// Correctly rounded conversion of a checked decimal text (an optional "-",
// digits with an optional point, an optional exponent), locale-free. False
// when the magnitude is too large for a double; too small gives zero.
bool decimal_to_double(const char* first, const char* last, double& out);

}  // namespace tellsar::json
