/*
 * Reads JSON from a string view with one forward cursor, `p_`, running from `begin_` to `end_`.
 * Each internal step returns bool: it either moves the cursor on or stores a JsonError in `err_`
 * through fail_at and returns false. The public read_* forms turn that into a Result by moving
 * `err_` out. An error's line and column are computed from a byte offset, which is either the
 * consumed position or one byte further (peeked). After a number the cursor rests on the byte that
 * ended it (`value_peeked_`), and the Positions rule decides whether looked_pos counts that byte.
 * Generic values are bounded in depth by enter_level, while skip_any keeps its own stack.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/utf8.h"

// GCC 12 sees the growth of a vector of variants as a read of uninitialised
// storage; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tellsar::json {

using namespace errors;

namespace {

// The unsigned subtraction wraps every byte below '0' to a large value, so one comparison checks
// both bounds: '/' (0x2F) minus '0' wraps past 10.
inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }

// First byte at or after p that ends a plain run of string content: '"', '\\'
// or a control character. Sets `high` when the run holds a byte >= 0x80.
inline const char* scan_plain(const char* p, const char* end, bool& high) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bslash = _mm_set1_epi8('\\');
    const __m128i ctl = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash));
        // A byte equals min(byte, 0x1F) only when it is at most 0x1F unsigned, so this marks
        // control characters; bytes of 0x80 and above compare as large and are not marked.
        m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, ctl), v));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(m));
        // movemask of the raw bytes collects each byte's top bit, so `hi` marks the bytes at or
        // above 0x80.
        const unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (stop != 0) {
            // n is the index of the first stopping byte, which is below 16. Only the high bytes
            // before it belong to the run, hence the mask (1 << n) - 1: for n = 3 it is 0b111.
            const unsigned n = static_cast<unsigned>(__builtin_ctz(stop));
            if (hi & ((1u << n) - 1u)) high = true;
            return p + n;
        }
        if (hi) high = true;
        p += 16;
    }
#endif
    // Whatever is left (under 16 bytes, or everything without SSE2) is checked byte by byte under
    // the same rule.
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) return p;
        if (c >= 0x80) high = true;
        ++p;
    }
    return p;
}

void push_utf8(std::string& out, uint32_t cp) {
    char bytes[4];
    out.append(bytes, utf8::encode(cp, bytes));
}

// Gives the "found" part of invalid type and invalid value messages, e.g. "integer `5`"; Float
// leaves the switch and takes the floating point form.
std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::PosInt: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::NegInt: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Float: break;
    }
    return "floating point `" + format_float_plain(n.f) + "`";
}

}  // namespace

// ---------------------------------------------------------------------------
// Positions and errors

Reader::Reader(std::string_view text, Positions rule) noexcept
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), rule_(rule) {}

// Capped at the text length, so a peeked error at the end of the input points at the end: with 10
// bytes all consumed it gives 10, not 11.
size_t Reader::peeked_pos() const {
    const size_t len = static_cast<size_t>(end_ - begin_);
    return std::min(consumed_pos() + 1, len);
}

// Under LookedAt the byte being looked at, such as the one that ended a number, counts as read.
size_t Reader::looked_pos() const {
    return rule_ == Positions::LookedAt ? peeked_pos() : consumed_pos();
}

JsonError Reader::make_error(std::string_view message, size_t pos) const {
    size_t line = 1;
    size_t line_start = 0;
    const char* p = begin_;
    const char* const stop = begin_ + pos;
    while (p < stop) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(stop - p));
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
        ++line;
        line_start = static_cast<size_t>(p - begin_);
    }
    return JsonError{std::string(message), line, pos - line_start};
}

// Always returns false, so every caller can write `return fail_at(...)`.
bool Reader::fail_at(size_t pos, std::string_view message) {
    err_ = make_error(message, pos);
    return false;
}

bool Reader::record_bytes_exceeded() { return fail_at(consumed_pos(), errors::too_large(record_limit_)); }

JsonError Reader::error(std::string_view message) const { return make_error(message, consumed_pos()); }
JsonError Reader::peek_error(std::string_view message) const { return make_error(message, peeked_pos()); }
// After a number (`value_peeked_`) the position follows the Positions rule; after any other value
// it is the cursor.
JsonError Reader::error_after_value(std::string_view message) const {
    return make_error(message, value_peeked_ ? looked_pos() : consumed_pos());
}

// ---------------------------------------------------------------------------
// Literals, strings, numbers

bool Reader::parse_ident(const char* rest, size_t n) {
    // The cursor moves before the comparison, so a mismatch is reported just past the wrong byte:
    // "nulx" fails with kExpectedIdent at column 4, and "nul" fails with kEofValue.
    for (size_t i = 0; i < n; ++i) {
        if (p_ == end_) return fail_at(consumed_pos(), kEofValue);
        if (*p_++ != rest[i]) return fail_at(consumed_pos(), kExpectedIdent);
    }
    // A literal ends on its own last byte, so nothing beyond it has been looked at.
    value_peeked_ = false;
    return true;
}

// Inlined: bool_value and null_rule are on the path of every record field.
[[gnu::always_inline]] inline bool Reader::parse_literal(int first) {
    // Skips the first byte, which the caller already matched. Any `first` other than 'n' or 't' is
    // read as false.
    ++p_;
    if (first == 'n') return parse_ident("ull", 3);
    if (first == 't') return parse_ident("rue", 3);
    return parse_ident("alse", 4);
}

// Fewer than four bytes left: the text ends inside the escape, and the string
// is unfinished whatever those bytes are. Only a full four are checked digit
// by digit.
bool Reader::hex4(uint32_t& out) {
    // The EOF error is placed at the end of the text.
    if (end_ - p_ < 4) return fail_at(static_cast<size_t>(end_ - begin_), kEofString);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(*p_++);
        uint32_t v;
        // `c | 0x20` folds ASCII upper case to lower, so 'A'-'F' and 'a'-'f' pass the one range
        // test on the next line.
        if (static_cast<unsigned>(c - '0') < 10u) v = static_cast<uint32_t>(c - '0');
        else if (static_cast<unsigned>((c | 0x20) - 'a') < 6u) v = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        else return fail_at(consumed_pos(), kInvalidEscape);
        // Each digit shifts in four bits: "00e9" gives 0xE9.
        n = (n << 4) | v;
    }
    out = n;
    return true;
}

// Cursor after the backslash. Appends the decoded text when out is given.
// Without it the string is being skipped, and any four hexadecimal digits make
// a well-formed \u escape: surrogates are paired only in decoded text.
bool Reader::parse_escape(std::string* out) {
    if (p_ == end_) return fail_at(consumed_pos(), kEofString);
    const char c = *p_++;
    char plain;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            uint32_t n;
            if (!hex4(n)) return false;
            // When skipping, the digits alone make the escape well formed, and no surrogate check
            // is made.
            if (!out) return true;
            // A trailing half with no leading half before it is rejected.
            if (n >= 0xDC00 && n <= 0xDFFF) return fail_at(consumed_pos(), kLoneSurrogate);
            if (n >= 0xD800 && n <= 0xDBFF) {
                // A leading surrogate must be followed at once by its trailing half.
                if (p_ == end_) return fail_at(consumed_pos(), kEofString);
                // The leading half must be followed straight away by a backslash and then 'u'. Any
                // other byte is "unexpected end of hex escape", reported just past that byte.
                if (*p_++ != '\\') return fail_at(consumed_pos(), kEndOfHexEscape);
                if (p_ == end_) return fail_at(consumed_pos(), kEofString);
                if (*p_++ != 'u') return fail_at(consumed_pos(), kEndOfHexEscape);
                uint32_t n2;
                if (!hex4(n2)) return false;
                if (n2 < 0xDC00 || n2 > 0xDFFF)
                    return fail_at(consumed_pos(), kLoneSurrogate);
                // Joins the pair, e.g. D83D DE00: 0x10000 + (0x3D << 10) + (0x200) = 0x1F600.
                n = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
            }
            push_utf8(*out, n);
            return true;
        }
        default: return fail_at(consumed_pos(), kInvalidEscape);
    }
    // Each simple escape stands for one byte.
    if (out) out->push_back(plain);
    return true;
}

// Called with the cursor just after the opening quote. Plain runs are appended in bulk, escapes
// are decoded, and a raw control byte fails. UTF-8 is checked once at the closing quote, over the
// whole of `out`, and only if some raw byte was 0x80 or above.
bool Reader::parse_string_into(std::string& out) {
    bool high = false;
    for (;;) {
        const char* run = p_;
        p_ = scan_plain(p_, end_, high);
        if (p_ != run) out.append(run, static_cast<size_t>(p_ - run));
        if (p_ == end_) return fail_at(consumed_pos(), kEofString);
        const char c = *p_++;
        if (c == '"') break;
        if (c == '\\') {
            if (!parse_escape(&out)) return false;
            continue;
        }
        return fail_at(consumed_pos(), kControlChar);
    }
    // Cleared before the UTF-8 check: the string ended at its quote whatever the check finds.
    value_peeked_ = false;
    if (high && !utf8::is_valid(out))
        return fail_at(consumed_pos(), kInvalidCodePoint);
    return true;
}

// Called after the opening quote. Without escapes the key is a view into the text itself;
// otherwise it views `scratch_`, which the next key that holds escapes overwrites.
bool Reader::parse_key(std::string_view& key) {
    bool high = false;
    const char* start = p_;
    p_ = scan_plain(p_, end_, high);
    if (p_ < end_ && *p_ == '"') {
        // The common case: no escapes, the key is a view into the text.
        key = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        if (high && !utf8::is_valid(key))
            return fail_at(consumed_pos(), kInvalidCodePoint);
        return true;
    }
    // Escapes (or an error): decode from the start into the scratch buffer.
    p_ = start;
    scratch_.clear();
    if (!parse_string_into(scratch_)) return false;
    key = scratch_;
    return true;
}

// Checks a string without building it. Checking each run on its own is enough, because no
// multi-byte UTF-8 sequence contains a quote, a backslash or a control byte. `bad` holds the
// failure back so that it is reported at the closing quote, as when decoding.
bool Reader::skip_string() {
    bool bad = false;
    for (;;) {
        bool high = false;
        const char* run = p_;
        p_ = scan_plain(p_, end_, high);
        // Once a bad run has been found, later runs are not checked again.
        if (high && !bad &&
            !utf8::is_valid(std::string_view(run, static_cast<size_t>(p_ - run))))
            bad = true;
        if (p_ == end_) return fail_at(consumed_pos(), kEofString);
        const char c = *p_++;
        if (c == '"') break;
        if (c == '\\') {
            if (!parse_escape(nullptr)) return false;
            continue;
        }
        return fail_at(consumed_pos(), kControlChar);
    }
    // Checked at the closing quote, like a decoded string.
    if (bad) return fail_at(consumed_pos(), kInvalidCodePoint);
    value_peeked_ = false;
    return true;
}

// Scans the number's text. Cursor on '-' or a digit; afterwards on the byte
// that ended the number (looked at, not consumed). Input that ends where a
// digit must follow is "EOF while parsing a value" for a number being read
// and "invalid number" for one being skipped. A number being read whose
// exponent outgrows a 32-bit integer is known to be out of range at that
// digit, unless the exponent is negative or every digit before it is zero
// (the value is then zero): the error stands there, before the rest is read.
static bool number_syntax(const char*& p, const char* end, bool skipping, bool& is_float, uint64_t& mant,
                          bool& overflow, size_t& err_pos_kind, std::string_view& err) {
    // err_pos_kind: 0 consumed, 1 peeked
    const std::string_view at_end = skipping ? kInvalidNumber : kEofValue;
    // `first` keeps the start, so the exponent check can see whether any digit of the mantissa is
    // nonzero.
    const char* const first = p;
    if (*p == '-') ++p;
    // A lone '-' at the end of the input.
    if (p == end) { err = at_end; err_pos_kind = 0; return false; }
    unsigned char c = static_cast<unsigned char>(*p);
    mant = 0;
    overflow = false;
    if (c == '0') {
        ++p;
        // A leading zero followed by a digit, as in "01", is reported at the digit after the zero.
        if (p < end && is_digit(static_cast<unsigned char>(*p))) { err = kInvalidNumber; err_pos_kind = 1; return false; }
    } else if (static_cast<unsigned>(c - '1') < 9u) {
        while (p < end && is_digit(c = static_cast<unsigned char>(*p))) {
            const uint64_t d = c - '0';
            // Stops growing `mant` before it would pass 2^64 - 1: for d = 6 the limit is
            // 1844674407370955160, so a mant of 1844674407370955161 sets overflow. The remaining
            // digits are still consumed.
            if (mant > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
            else mant = mant * 10 + d;
            ++p;
        }
    } else {
        // Any other byte is consumed and reported as an invalid number.
        ++p;
        err = kInvalidNumber;
        err_pos_kind = 0;
        return false;
    }
    is_float = false;
    if (p < end && *p == '.') {
        ++p;
        // A number such as "1." that ends the input.
        if (p == end) { err = at_end; err_pos_kind = 1; return false; }
        if (!is_digit(static_cast<unsigned char>(*p))) { err = kInvalidNumber; err_pos_kind = 1; return false; }
        while (p < end && is_digit(static_cast<unsigned char>(*p))) ++p;
        is_float = true;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* const mark = p;
        ++p;
        bool exp_neg = false;
        if (p < end && (*p == '+' || *p == '-')) exp_neg = *p++ == '-';
        if (p == end) { err = at_end; err_pos_kind = 0; return false; }
        // A byte that is no digit after 'e' or its sign is consumed and reported.
        if (!is_digit(static_cast<unsigned char>(*p))) { ++p; err = kInvalidNumber; err_pos_kind = 0; return false; }
        int32_t exp = 0;
        bool exp_overflow = false;
        while (p < end && is_digit(c = static_cast<unsigned char>(*p))) {
            ++p;
            const int32_t d = c - '0';
            // After the exponent overflows, its remaining digits are still consumed.
            if (exp_overflow) continue;
            // For "1e2147483648", exp is 214748364 when d = 8 arrives. The limit (2147483647 - 8)
            // / 10 = 214748363 is smaller, so the error stands at that last digit.
            if (exp > (std::numeric_limits<int32_t>::max() - d) / 10) {
                exp_overflow = true;
                if (!skipping && !exp_neg && std::any_of(first, mark, [](char m) { return m >= '1' && m <= '9'; })) {
                    err = kNumberOutOfRange;
                    err_pos_kind = 0;
                    return false;
                }
            } else {
                exp = exp * 10 + d;
            }
        }
        is_float = true;
    }
    // `mant` and `overflow` are meaningful only when `is_float` is false.
    return true;
}

// When from_chars fails on text that is already known to be valid, this finds the decimal
// magnitude. `mag` counts integer digits from the first nonzero one, or is minus the count of
// leading fraction zeros when the integer part is zero. If mag + exp > 0 the value is too large,
// so this returns false; otherwise it gives a signed zero. "1e400" gives 401 and fails;
// "0.001e-400" gives -402 and becomes 0.
bool decimal_to_double(const char* first, const char* last, double& out) {
    const auto r = std::from_chars(first, last, out, std::chars_format::general);
    if (r.ec == std::errc()) return true;
    // Out of range: decide overflow or underflow from the decimal exponent.
    const bool neg = *first == '-';
    const char* p = neg ? first + 1 : first;
    long long mag = 0;  // position of the first significant digit relative to the point
    bool seen_nonzero = false;
    long long int_digits = 0;
    while (p < last && is_digit(static_cast<unsigned char>(*p))) {
        if (*p != '0' || seen_nonzero) { seen_nonzero = true; ++int_digits; }
        ++p;
    }
    if (seen_nonzero) {
        mag = int_digits;
    } else if (p < last && *p == '.') {
        const char* q = p + 1;
        long long zeros = 0;
        while (q < last && *q == '0') { ++zeros; ++q; }
        mag = -zeros;
    }
    while (p < last && *p != 'e' && *p != 'E') ++p;
    long long exp = 0;
    if (p < last) {
        ++p;
        bool eneg = false;
        if (*p == '+' || *p == '-') { eneg = *p == '-'; ++p; }
        while (p < last) {
            // Stops growing the exponent at about 10^10 so it cannot overflow; no digit count
            // makes the sum sign wrong at that size.
            if (exp < 1000000000LL) exp = exp * 10 + (*p - '0');
            ++p;
        }
        if (eneg) exp = -exp;
    }
    if (mag + exp > 0) return false;
    out = neg ? -0.0 : 0.0;
    return true;
}

// Integers that fit become PosInt, or NegInt down to -2^63 ("-9223372036854775808" gives mant =
// 2^63, which negates to INT64_MIN). "-0" becomes the float -0.0. Every other number goes through
// decimal_to_double.
bool Reader::scan_number(Number& n) {
    const char* start = p_;
    bool is_float = false, overflow = false;
    uint64_t mant = 0;
    size_t kind = 0;
    std::string_view err;
    if (!number_syntax(p_, end_, false, is_float, mant, overflow, kind, err))
        return fail_at(kind ? peeked_pos() : consumed_pos(), err);
    // The cursor is on the byte that ended the number, which has been looked at but not consumed.
    value_peeked_ = true;
    const bool neg = *start == '-';
    if (!is_float && !overflow) {
        if (!neg) { n = Number::pos_int(mant); return true; }
        if (mant == 0) { n = Number::floating(-0.0); return true; }
        if (mant <= (uint64_t{1} << 63)) {
            n = Number::neg_int(static_cast<int64_t>(0 - mant));
            return true;
        }
    }
    double d;
    // Only a value too large for a double fails here; tiny values become zero.
    if (!decimal_to_double(start, p_, d)) return fail_at(looked_pos(), kNumberOutOfRange);
    n = Number::floating(d);
    return true;
}

bool Reader::skip_number() {
    bool is_float = false, overflow = false;
    uint64_t mant = 0;
    size_t kind = 0;
    std::string_view err;
    if (!number_syntax(p_, end_, true, is_float, mant, overflow, kind, err))
        return fail_at(kind ? peeked_pos() : consumed_pos(), err);
    value_peeked_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Typed values

bool Reader::fail_invalid_type(std::string_view expected) {
    // Reads the value that is actually there, so the message can name it. A literal or a string is
    // consumed and reported at the cursor. A number is reported at looked_pos. A bracket is left
    // in place and reported at looked_pos. If reading that value fails, its own error stands
    // instead. Every path returns false.
    const int c = peek_nonws();
    std::string found;
    size_t pos;
    switch (c) {
        case -1: return fail_at(peeked_pos(), kEofValue);
        case 'n':
        case 't':
        case 'f':
            if (!parse_literal(c)) return false;
            found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
            pos = consumed_pos();
            break;
        case '"': {
            ++p_;
            std::string s;
            if (!parse_string_into(s)) return false;
            found = "string " + quote_debug(s);
            pos = consumed_pos();
            break;
        }
        case '[':
            found = "sequence";
            pos = looked_pos();
            break;
        case '{':
            found = "map";
            pos = looked_pos();
            break;
        default:
            if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
                Number n;
                if (!scan_number(n)) return false;
                found = describe_number(n);
                pos = looked_pos();
                break;
            }
            return fail_at(peeked_pos(), kExpectedValue);
    }
    return fail_at(pos, errors::invalid_type(found, expected));
}

// Returns the error that was built and leaves `err_` moved from.
JsonError Reader::invalid_type(std::string_view expected) {
    fail_invalid_type(expected);
    return std::move(err_);
}

bool Reader::string_value(std::string& out, std::string_view expected) {
    if (peek_nonws() == '"') {
        ++p_;
        return parse_string_into(out);
    }
    return fail_invalid_type(expected);
}

// An integer out of range is an invalid value and a float is an invalid type, e.g. "invalid value:
// integer `3000000000`, expected i32".
bool Reader::i32_value(int32_t& out) {
    const int c = peek_nonws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!scan_number(n)) return false;
        switch (n.kind) {
            case Number::Kind::PosInt:
                if (n.u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
                    out = static_cast<int32_t>(n.u);
                    return true;
                }
                break;
            case Number::Kind::NegInt:
                if (n.i >= std::numeric_limits<int32_t>::min()) {
                    out = static_cast<int32_t>(n.i);
                    return true;
                }
                break;
            case Number::Kind::Float:
                return fail_at(looked_pos(), errors::invalid_type(describe_number(n), "i32"));
        }
        return fail_at(looked_pos(), errors::invalid_value(describe_number(n), "i32"));
    }
    return fail_invalid_type("i32");
}

bool Reader::f64_value(double& out) {
    const int c = peek_nonws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!scan_number(n)) return false;
        out = n.as_double();
        return true;
    }
    return fail_invalid_type("f64");
}

bool Reader::bool_value(bool& out) {
    const int c = peek_nonws();
    if (c == 't' || c == 'f') {
        if (!parse_literal(c)) return false;
        out = c == 't';
        return true;
    }
    return fail_invalid_type("a boolean");
}

// Consumes only a null. Any other byte stays in place with `was_null` false, so the caller goes on
// to read the value.
bool Reader::null_rule(bool& was_null) {
    if (peek_nonws() == 'n') {
        if (!parse_literal('n')) return false;
        was_null = true;
        return true;
    }
    was_null = false;
    return true;
}

// `depth_` counts down. At zero the decrement is undone and the error is placed at the peeked
// position, the opening bracket.
bool Reader::enter_level() {
    if (--depth_ == 0) {
        ++depth_;
        return fail_at(peeked_pos(), kRecursionLimit);
    }
    return true;
}

// Generic values nest at most kDepthBudget - 1 levels, so recursion is bounded.
bool Reader::any_value(Value& out) {
    const int c = peek_nonws();
    switch (c) {
        case -1: return fail_at(peeked_pos(), kEofValue);
        case 'n':
        case 't':
        case 'f':
            if (!parse_literal(c)) return false;
            out = c == 'n' ? Value(nullptr) : Value(c == 't');
            return true;
        case '"': {
            ++p_;
            std::string s;
            if (!parse_string_into(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '[': {
            if (!enter_level()) return false;
            ++p_;
            // `out` is given its container first and filled in place through `a` or `o`. On
            // failure it keeps whatever was read so far.
            out = Value(Array{});
            Array& a = out.as_array();
            for (bool first = true;; first = false) {
                // End means the closing bracket was consumed and Failed means `err_` is set; any
                // other step means a value is due.
                const Step step = next_element(first);
                if (step == Step::End) break;
                if (step == Step::Failed) return false;
                a.emplace_back();
                if (!any_value(a.back())) return false;
            }
            // Gives back the level taken by enter_level.
            leave();
            value_peeked_ = false;
            return true;
        }
        case '{': {
            if (!enter_level()) return false;
            ++p_;
            out = Value(Object{});
            Object& o = out.as_object();
            for (bool first = true;; first = false) {
                const Step step = next_member(first);
                if (step == Step::End) break;
                if (step == Step::Failed) return false;
                std::string key;
                // The member is appended with no lookup, so the members keep their text order,
                // repeated keys included.
                if (!parse_string_into(key) || !colon()) return false;
                o.emplace_back(std::move(key), Value());
                if (!any_value(o.back().second)) return false;
            }
            leave();
            value_peeked_ = false;
            return true;
        }
        default:
            if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
                Number n;
                if (!scan_number(n)) return false;
                out = Value(n);
                return true;
            }
            return fail_at(peeked_pos(), kExpectedValue);
    }
}

// Skips one value without using the nesting budget: an explicit stack of open
// brackets, so any depth is safe.
bool Reader::skip_any() {
    // Holds one byte per open level, so nesting costs heap memory rather than stack frames.
    std::string stack;  // '[' or '{' per open level
    for (;;) {
        // A value is due.
        int c = peek_nonws();
        // `opened` tells next_element or next_member that the container has just been opened, so a
        // closing bracket at once is allowed.
        bool opened = false;
        switch (c) {
            case -1: return fail_at(peeked_pos(), kEofValue);
            case 'n':
            case 't':
            case 'f': if (!parse_literal(c)) return false; break;
            case '"': ++p_; if (!skip_string()) return false; break;
            case '[':
            case '{':
                ++p_;
                stack.push_back(static_cast<char>(c));
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_at(peeked_pos(), kExpectedValue);
        }
        // Close what can be closed; stop before the next value.
        for (;;) {
            // An empty stack means the outermost value is complete, and the cursor is left just
            // after it.
            if (stack.empty()) return true;
            const bool list = stack.back() == '[';
            const Step step = list ? next_element(opened) : next_member(opened, kEofObject);
            if (step == Step::Failed) return false;
            if (step == Step::Item) {
                // A member's key is skipped and its colon consumed; the outer loop then reads its
                // value.
                if (!list && (!skip_string() || !colon())) return false;
                break;
            }
            // The closed level is dropped, and the enclosing level is then asked for its next step
            // as a later item.
            stack.pop_back();
            opened = false;
            value_peeked_ = false;
        }
    }
}

// ---------------------------------------------------------------------------
// Public forms

Result<std::string, JsonError> Reader::read_string(std::string_view expected) {
    std::string s;
    if (!string_value(s, expected)) return fail(std::move(err_));
    return s;
}

Result<int32_t, JsonError> Reader::read_i32() {
    int32_t v = 0;
    if (!i32_value(v)) return fail(std::move(err_));
    return v;
}

Result<double, JsonError> Reader::read_f64() {
    double v = 0;
    if (!f64_value(v)) return fail(std::move(err_));
    return v;
}

Result<bool, JsonError> Reader::read_bool() {
    bool v = false;
    if (!bool_value(v)) return fail(std::move(err_));
    return v;
}

Result<void, JsonError> Reader::read_unit() {
    if (peek_nonws() == 'n') {
        if (!parse_literal('n')) return fail(std::move(err_));
        return {};
    }
    // fail_invalid_type always fails, so `err_` is set whatever it finds.
    fail_invalid_type("unit");
    return fail(std::move(err_));
}

Result<bool, JsonError> Reader::read_null() {
    bool was_null = false;
    if (!null_rule(was_null)) return fail(std::move(err_));
    return was_null;
}

Result<Value, JsonError> Reader::read_value() {
    Value v;
    if (!any_value(v)) return fail(std::move(err_));
    return v;
}

Result<void, JsonError> Reader::skip_value() {
    if (!skip_any()) return fail(std::move(err_));
    return {};
}

Result<void, JsonError> Reader::expect_colon() {
    if (!colon()) return fail(std::move(err_));
    return {};
}

Result<void, JsonError> Reader::enter() {
    if (!enter_level()) return fail(std::move(err_));
    return {};
}

Result<void, JsonError> Reader::finish() {
    // Only whitespace may follow the value; anything else is reported at the peeked position.
    if (peek_nonws() != -1) return fail(peek_error(kTrailingCharacters));
    return {};
}

// ---------------------------------------------------------------------------
// Shared optional readers

namespace {

// A null gives an empty optional. Anything else is left for `read`, which both reads it and
// reports its errors.
template <class T, class Read>
Result<std::optional<T>, JsonError> optional_of(Reader& r, Read read) {
    auto n = r.read_null();
    if (!n) return fail(std::move(n).error());
    if (*n) return std::optional<T>();
    auto v = read();
    if (!v) return fail(std::move(v).error());
    return std::optional<T>(std::move(v).value());
}

}  // namespace

Result<std::optional<std::string>, JsonError> read_string_or_null(Reader& r) {
    return optional_of<std::string>(r, [&] { return r.read_string(); });
}
Result<std::optional<bool>, JsonError> read_optional_bool(Reader& r) {
    return optional_of<bool>(r, [&] { return r.read_bool(); });
}
Result<std::optional<int32_t>, JsonError> read_optional_i32(Reader& r) {
    return optional_of<int32_t>(r, [&] { return r.read_i32(); });
}
Result<std::optional<int32_t>, JsonError> read_optional_i32_from_str(Reader& r) { return read_optional_i32(r); }
Result<std::optional<double>, JsonError> read_optional_f64(Reader& r) {
    return optional_of<double>(r, [&] { return r.read_f64(); });
}

// Uses the same wording as fail_invalid_type, but for a value that has already been parsed.
std::string describe_found(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Number: return describe_number(v.as_number());
        case Value::Kind::String: return "string " + quote_debug(v.as_string());
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return {};
}

}  // namespace tellsar::json
