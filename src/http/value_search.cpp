#include "http/value_search.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "common/hex.h"
#include "common/loose_count.h"
#include "common/utf8.h"

namespace tellsar::http {

namespace {

std::atomic<std::size_t> value_bytes{0};

// A hidden value, searched for in each reading of a text.
class Pattern {
public:
    explicit Pattern(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }

    // The longest proper border (a start that is also an end) of its first k
    // bytes, 0 < k <= size(). Made at the first need: most texts hold no
    // value, and need none.
    std::size_t border(std::size_t k) {
        if (borders_.empty()) {
            borders_.assign(text_.size(), 0);
            for (std::size_t i = 1, b = 0; i < text_.size(); ++i) {
                while (b > 0 && text_[i] != text_[b]) b = borders_[b - 1];
                if (text_[i] == text_[b]) ++b;
                borders_[i] = b;
            }
            add_loosely(value_bytes, 2 * text_.size());
        }
        return borders_[k - 1];
    }

private:
    std::string_view text_;
    std::vector<std::size_t> borders_;
};

// The occurrences of a pattern in one text, in order, for starts that never
// go back. Where nothing is partly matched, memmem finds the next one at
// memory speed (a search led by the pattern's first byte would stop at each
// of them, and a signature's base64 is full of the letter that starts an ID);
// after one, the pattern's borders carry the search on from its end, so the
// occurrences that overlap it (a pattern that repeats itself) are found
// without reading its bytes again. Each byte of the text is read a few times
// at most, whatever the pattern.
class Occurrences {
public:
    Occurrences(std::string_view s, Pattern& pattern) : s_(s), p_(&pattern) {}

    // The first occurrence that begins at or after `from`, or after the
    // furthest start asked for so far: the search never goes back. npos when
    // none.
    std::size_t at_or_after(std::size_t from) {
        from = std::max(from, from_);
        from_ = from;
        if (next_ != std::string_view::npos && next_ >= from) return next_;
        next_ = std::string_view::npos;
        // What lies before `from` no longer counts: no partial match there is
        // carried on.
        if (from >= pos_) {
            pos_ = from;
            matched_ = 0;
        }
        const std::string_view pattern = p_->text();
        const std::size_t m = pattern.size();
        std::size_t read = 0;
        while (pos_ < s_.size() && next_ == std::string_view::npos) {
            if (matched_ == 0) {
                const void* hit = ::memmem(s_.data() + pos_, s_.size() - pos_, pattern.data(), m);
                const std::size_t end = hit ? static_cast<const char*>(hit) - s_.data() + m : s_.size();
                read += end - pos_ + m;  // memmem's work is linear in both
                pos_ = end;
                if (!hit) break;
                matched_ = m;
            } else {
                const char c = s_[pos_++];
                ++read;
                while (matched_ > 0 && c != pattern[matched_]) {
                    matched_ = p_->border(matched_);
                    ++read;
                }
                if (c == pattern[matched_]) ++matched_;
            }
            if (matched_ == m) {
                if (pos_ - m >= from) next_ = pos_ - m;
                matched_ = p_->border(m);
            }
        }
        add_loosely(value_bytes, read);
        return next_;
    }

private:
    std::string_view s_;
    Pattern* p_;
    std::size_t from_ = 0;
    std::size_t next_ = std::string_view::npos;  // the first occurrence at or after from_, once found
    std::size_t pos_ = 0;                        // the bytes before it have been searched
    std::size_t matched_ = 0;                    // bytes of the pattern that end at pos_
};

// `r` after the ranges of `out`, joined to the last when they overlap or
// touch (`r` begins no earlier than it).
void add_joined(std::vector<Span>& out, Span r) {
    if (!out.empty() && r.begin <= out.back().end) out.back().end = std::max(out.back().end, r.end);
    else out.push_back(r);
}

// The ranges of `a` and of `b` (each in order) in order, those that overlap
// or touch joined.
std::vector<Span> joined(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> both;
    both.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both),
               [](const Span& x, const Span& y) { return x.begin < y.begin; });
    std::vector<Span> out;
    for (const Span& r : both) add_joined(out, r);
    return out;
}

// Every occurrence of every pattern in one reading of a text.
std::vector<Span> occurrences(std::string_view s, std::vector<Pattern>& patterns) {
    std::vector<Span> all;
    for (Pattern& p : patterns) {
        std::vector<Span> found;
        Occurrences o(s, p);
        for (std::size_t h = o.at_or_after(0); h != std::string_view::npos; h = o.at_or_after(h + 1))
            add_joined(found, {h, h + p.size()});
        if (!found.empty()) all = joined(all, found);
    }
    return all;
}

// What the escape at s[i] (a backslash) stands for: `length` bytes of the
// text, undone to `bytes`. A length of 0: the backslash begins no escape, and
// stands for itself.
struct Escape {
    std::size_t length = 0;
    std::size_t size = 0;
    char bytes[4] = {};
};

// The value of the `count` hex digits of either case at s[i], or -1.
long hex_at(std::string_view s, std::size_t i, std::size_t count) {
    if (i + count > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int d = hex::digit_value(s[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

Escape code_point(std::size_t length, std::uint32_t cp) {
    Escape e;
    e.length = length;
    e.size = utf8::encode(cp, e.bytes);
    return e;
}

bool is_surrogate(long u) { return u >= 0xD800 && u < 0xE000; }

Escape escape_at(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size()) return {};
    const char c = s[i + 1];
    switch (c) {
        case '"': case '\\': case '/': return code_point(2, static_cast<unsigned char>(c));
        case 'b': return code_point(2, '\b');
        case 'f': return code_point(2, '\f');
        case 'n': return code_point(2, '\n');
        case 'r': return code_point(2, '\r');
        case 't': return code_point(2, '\t');
        case '0': return code_point(2, 0);  // the debugging notation's NUL
        case 'x': {                         // a header record's octet
            const long v = hex_at(s, i + 2, 2);
            if (v < 0) return {};
            Escape e;
            e.length = 4;
            e.bytes[e.size++] = static_cast<char>(v);
            return e;
        }
        case 'u': break;
        default: return {};
    }
    if (i + 2 < s.size() && s[i + 2] == '{') {  // the debugging notation's \u{1f}
        const std::size_t digits = s.substr(i + 3, 7).find('}');  // 1 to 6 of them
        if (digits == std::string_view::npos || digits == 0) return {};
        const long cp = hex_at(s, i + 3, digits);
        if (cp < 0 || cp > 0x10FFFF || is_surrogate(cp)) return {};
        return code_point(digits + 4, static_cast<std::uint32_t>(cp));
    }
    const long unit = hex_at(s, i + 2, 4);
    if (unit < 0) return {};
    if (unit >= 0xD800 && unit < 0xDC00 && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') {
        const long low = hex_at(s, i + 8, 4);
        if (low >= 0xDC00 && low < 0xE000)
            return code_point(12, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                      (static_cast<std::uint32_t>(low) - 0xDC00));
    }
    // A lone surrogate is no character: a value given with one holds U+FFFD.
    return code_point(6, is_surrogate(unit) ? 0xFFFD : static_cast<std::uint32_t>(unit));
}

// The text with each of its escapes undone once; nothing when it holds none.
std::optional<std::string> unescaped(std::string_view s) {
    const char* text = s.data();
    std::size_t i = 0;
    const void* b = std::memchr(text, '\\', s.size());
    if (!b) {
        add_loosely(value_bytes, s.size());
        return std::nullopt;
    }
    std::string out;
    out.reserve(s.size());
    bool undone = false;
    while (b) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(b) - text);
        out.append(text + i, at - i);
        const Escape e = escape_at(s, at);
        if (e.length == 0) {
            out += '\\';
            i = at + 1;
        } else {
            out.append(e.bytes, e.size);
            i = at + e.length;
            undone = true;
        }
        b = i < s.size() ? std::memchr(text + i, '\\', s.size() - i) : nullptr;
    }
    out.append(text + i, s.size() - i);
    add_loosely(value_bytes, s.size());
    if (!undone) return std::nullopt;
    return out;
}

// A text and the text with its escapes undone once, walked side by side,
// forward only: where in the text each byte of the other comes from. A byte an
// escape gives comes from the whole escape.
class Origins {
public:
    explicit Origins(std::string_view s) : s_(s) { take_piece(); }
    ~Origins() { add_loosely(value_bytes, src_); }

    // The bytes of the text that the byte at `p` of the other comes from; `p`
    // never less than the last asked for.
    Span of(std::size_t p) {
        while (p >= dst_ + dst_size_) {
            src_ += src_size_;
            dst_ += dst_size_;
            take_piece();
        }
        if (escape_) return {src_, src_ + src_size_};
        const std::size_t at = src_ + (p - dst_);
        return {at, at + 1};
    }

private:
    // The piece that begins at src_: an escape, a backslash that begins none,
    // or the bytes up to the next backslash.
    void take_piece() {
        escape_ = false;
        if (src_ >= s_.size()) {
            src_size_ = dst_size_ = std::string_view::npos / 2;  // nothing past the end is asked for
            return;
        }
        if (s_[src_] == '\\') {
            const Escape e = escape_at(s_, src_);
            escape_ = e.length != 0;
            src_size_ = escape_ ? e.length : 1;
            dst_size_ = escape_ ? e.size : 1;
            return;
        }
        const void* b = std::memchr(s_.data() + src_, '\\', s_.size() - src_);
        const std::size_t end = b ? static_cast<std::size_t>(static_cast<const char*>(b) - s_.data()) : s_.size();
        src_size_ = dst_size_ = end - src_;
    }

    std::string_view s_;
    std::size_t src_ = 0;  // where the current piece begins in the text
    std::size_t dst_ = 0;  // and in the text undone
    std::size_t src_size_ = 0;
    std::size_t dst_size_ = 0;
    bool escape_ = false;
};

// Ranges of the text undone once from `s`, as the ranges of `s` they come from.
std::vector<Span> carried_back(const std::vector<Span>& ranges, std::string_view s) {
    std::vector<Span> out;
    out.reserve(ranges.size());
    Origins origins(s);
    for (const Span& r : ranges) add_joined(out, {origins.of(r.begin).begin, origins.of(r.end - 1).end});
    return out;
}

}  // namespace

std::vector<Span> find_values(std::string_view text, std::span<const std::string> values) {
    std::vector<Pattern> patterns;
    for (const std::string& v : values) {
        if (v.empty()) continue;
        const bool known = std::any_of(patterns.begin(), patterns.end(), [&](const Pattern& p) { return p.text() == v; });
        if (!known) patterns.emplace_back(v);
    }
    if (patterns.empty()) return {};
    // The text, then what each undoing of its escapes gives, kept until the
    // ranges found in each are carried back to the text.
    std::vector<std::string> undone;
    undone.reserve(kEscapeDepth);
    std::vector<std::vector<Span>> found{occurrences(text, patterns)};
    for (std::string_view reading = text; undone.size() < kEscapeDepth;) {
        auto next = unescaped(reading);
        if (!next) break;
        undone.push_back(std::move(*next));
        reading = undone.back();
        found.push_back(occurrences(reading, patterns));
    }
    for (std::size_t k = undone.size(); k > 0; --k) {
        if (found[k].empty()) continue;
        const std::string_view from = k == 1 ? text : std::string_view(undone[k - 2]);
        found[k - 1] = joined(found[k - 1], carried_back(found[k], from));
    }
    return std::move(found[0]);
}

std::size_t value_search_bytes() { return value_bytes.load(std::memory_order_relaxed); }

}  // namespace tellsar::http
