#include "http/text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/debug_text.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "json/reader.h"
#include "json/secrets.h"
#include "json/writer.h"

namespace tellsar::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct StringToken {
    std::size_t end;      // just past the closing quote; the end of the text when not closed
    bool closed;
    bool escapes;         // holds a backslash
};

// Counts of bytes searched, for tests. Relaxed, and a load and a store rather
// than an atomic add, which the scans would pay for: a count, not an exact one
// when threads mask at once.
std::atomic<std::size_t> scanned_bytes{0};  // by scan_string
std::atomic<std::size_t> value_bytes{0};    // by the searches for hidden values

void add_to(std::atomic<std::size_t>& count, std::size_t n) {
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// From quote to quote by memchr: a long value (a signature, a body in a
// string) is passed over at memory speed. The quote found is kept until an
// escape steps past it, so a string of many escapes is still read once.
StringToken scan_string(std::string_view s, std::size_t i) {
    const char* text = s.data();
    bool escapes = false;
    std::size_t searched = 0;
    std::size_t quote = i;  // the first quote at or after i, once searched for
    StringToken token{s.size(), false, false};
    for (++i; i < s.size();) {
        if (quote < i) {
            const auto* q = static_cast<const char*>(std::memchr(text + i, '"', s.size() - i));
            quote = q ? static_cast<std::size_t>(q - text) : s.size();
            searched += std::min(quote + 1, s.size()) - i;
        }
        const auto* b = static_cast<const char*>(std::memchr(text + i, '\\', quote - i));
        searched += b ? static_cast<std::size_t>(b - text) + 1 - i : quote - i;
        if (!b) {
            if (quote < s.size()) token = {quote + 1, true, escapes};
            break;
        }
        escapes = true;
        i = static_cast<std::size_t>(b - text) + 2;  // past the escaped character
    }
    token.escapes = escapes;
    add_to(scanned_bytes, searched);
    return token;
}

// Index just past the string that opens at s[i] (a '"'); the end of the text
// when it is not closed.
std::size_t skip_string(std::string_view s, std::size_t i) { return scan_string(s, i).end; }

std::size_t skip_value(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '"') return skip_string(s, i);
    if (c == '{' || c == '[') {
        std::size_t depth = 0;
        while (i < s.size()) {
            const char d = s[i];
            if (d == '"') {
                i = skip_string(s, i);
                continue;
            }
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return s.size();
    }
    while (i < s.size() && !is_ws(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

// `raw` is a key's text between its quotes, with its escapes decoded so that
// a key spelled with them is still recognised; nothing when the text cannot
// be one of the keys looked for (all short, all ASCII). The decoded key is
// written to `buf`.
std::optional<std::string_view> plain_key(std::string_view raw, char (&buf)[96]) {
    if (raw.size() > sizeof buf) return std::nullopt;
    std::size_t n = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            if (e == 'u' && i + 4 < raw.size()) {
                int v = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int h = hex::digit_value(raw[i + k]);
                    if (h < 0) return std::nullopt;
                    v = v * 16 + h;
                }
                i += 4;
                if (v == 0 || v > 0x7F) return std::nullopt;
                c = static_cast<char>(v);
            } else {
                c = e;  // \" \\ \/ and the control escapes, none in a key looked for
            }
        }
        buf[n++] = c;
    }
    return std::string_view(buf, n);
}

bool is_secret_key(std::string_view raw) {
    char buf[96];
    const auto k = plain_key(raw, buf);
    return k && json::is_secret_key(*k);
}

bool is_secret_field(const json::RecordDesc& record, std::string_view key) {
    return std::any_of(record.fields.begin(), record.fields.end(),
                       [&](const json::FieldDesc& f) { return f.secret && f.key == key; });
}

std::size_t skip_ws(std::string_view s, std::size_t i) {
    while (i < s.size() && is_ws(s[i])) ++i;
    return i;
}

}  // namespace

std::size_t string_scan_bytes() { return scanned_bytes.load(std::memory_order_relaxed); }

void make_valid_utf8(std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = utf8::valid_prefix(text);
    if (i == n) return;

    std::string out;
    out.reserve(n + 16);
    out.append(text, 0, i);
    while (i < n) {
        if (s[i] < 0x80) {
            out += static_cast<char>(s[i++]);
            continue;
        }
        const utf8::Sequence q = utf8::decode(s, n, i);
        if (q.valid) out.append(text, i, q.length);
        else out += kReplacement;
        i += q.length;
    }
    text = std::move(out);
}

namespace {

// Where a bare word ends: JSON whitespace and punctuation.
bool ends_word(char c) {
    return is_ws(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
}

// One spelling of a hidden value, searched for in every text of a record.
class Pattern {
public:
    explicit Pattern(std::string text)
        : text_(std::move(text)), only_plain_(std::none_of(text_.begin(), text_.end(), [](char c) {
              return c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20;
          })) {}

    std::string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    // No byte of it is one a short escape stands for.
    bool only_plain() const { return only_plain_; }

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
            add_to(value_bytes, 2 * text_.size());
        }
        return borders_[k - 1];
    }

private:
    std::string text_;
    bool only_plain_;
    std::vector<std::size_t> borders_;
};

// The occurrences of a pattern in one text, in order, for starts that never
// go back. Where nothing is partly matched, memmem finds the next one at
// memory speed (a search led by the pattern's first byte would stop at each
// of them, and a signature's base64 is full of the letter that starts an ID);
// after one, the pattern's borders carry the search on from its end, so the
// occurrences that overlap it (a pattern that repeats itself) are found
// without reading its bytes again, and a search asked for again does not
// start over. Each byte of the text is read a few times at most, whatever the
// pattern and however often it is asked.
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
        add_to(value_bytes, read);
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

// The bytes of `value` within the quotes that `quote` puts around them.
template <class Quote>
std::string within_quotes(std::string_view value, Quote&& quote) {
    std::string quoted = quote(value);
    return quoted.substr(1, quoted.size() - 2);
}

// As a JSON writer that keeps to ASCII spells `value`: every other character
// as \u and its UTF-16 unit(s) in `digits`' case.
std::string ascii_json(std::string_view value, hex::Case digits) {
    std::string out;
    utf8::for_each_utf16_unit(value, [&](std::uint16_t unit) {
        if (unit >= 0x20 && unit < 0x80 && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
            return;
        }
        switch (unit) {
            case '"': out += "\\\""; return;
            case '\\': out += "\\\\"; return;
            case '\b': out += "\\b"; return;
            case '\t': out += "\\t"; return;
            case '\n': out += "\\n"; return;
            case '\f': out += "\\f"; return;
            case '\r': out += "\\r"; return;
            default:
                out += "\\u";
                hex::append_octet(out, static_cast<std::uint8_t>(unit >> 8), digits);
                hex::append_octet(out, static_cast<std::uint8_t>(unit & 0xFF), digits);
        }
    });
    return out;
}

// Every spelling a value takes in the log, each once: as it stands; as a JSON
// string spells it (bodies, thrown texts, a body echoed inside a string); as
// the debugging notation does (the "Error :" record, a reader's message:
// "\u{1}"); as a header record does ("\xc3\xa4"); and as a broker's JSON
// writer that keeps to ASCII does ("\u00e4", "\u00E4").
std::vector<std::string> spellings(std::string_view value) {
    std::vector<std::string> out{std::string(value)};
    auto add = [&](std::string s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    };
    add(within_quotes(value, [](std::string_view v) {
        std::string s;
        json::append_json_string(s, v);
        return s;
    }));
    add(within_quotes(value, [](std::string_view v) { return quote_debug(v, DebugEscapes::Text); }));
    add(within_quotes(value, [](std::string_view v) { return quote_debug(v, DebugEscapes::Octets); }));
    add(ascii_json(value, hex::Case::Lower));
    add(ascii_json(value, hex::Case::Upper));
    return out;
}

// The values hidden wherever they appear in one text (the national ID, and
// those of a login under way), in each of their spellings.
class ValueFinders {
public:
    ValueFinders(std::string_view s, const Masking& masking) : s_(s) {
        add(masking.national_id);
        for (const std::string& v : masking.also_hidden) add(v);
        found_.reserve(patterns_.size());
        for (Pattern& p : patterns_) found_.emplace_back(s, p);
    }

    // The first plain occurrence of a value that begins in [from, to), as
    // [begin, end); begin is npos when there is none.
    std::pair<std::size_t, std::size_t> in_words(std::size_t from, std::size_t to) {
        std::pair<std::size_t, std::size_t> first{std::string_view::npos, 0};
        for (std::size_t k = 0; k < found_.size(); ++k) {
            const std::size_t hit = found_[k].at_or_after(from);
            if (hit < to && hit < first.first) first = {hit, hit + patterns_[k].size()};
        }
        return first;
    }

    // Whether the string that opens at s[q] holds a value: plain (from its
    // opening quote on), or, in a well-formed string, spelled with escapes.
    bool in_string(std::size_t q, const StringToken& t) {
        for (Occurrences& f : found_)
            if (f.at_or_after(q) < t.end) return true;
        return t.escapes && t.closed && in_decoded(q, t);
    }

    // The end of a range hidden from `from` to `end`, carried past every
    // value that begins in it and runs on beyond it, and then to the end of
    // the word it stops in: no value is shown with its rest in the clear.
    std::size_t hidden_end(std::size_t from, std::size_t end) {
        for (;;) {
            std::size_t widest = end;
            for (std::size_t k = 0; k < found_.size(); ++k) {
                for (std::size_t h = found_[k].at_or_after(from); h < end; h = found_[k].at_or_after(h + 1))
                    widest = std::max(widest, h + patterns_[k].size());
            }
            if (widest == end) return end;
            end = widest;
            while (end < s_.size() && !ends_word(s_[end])) ++end;
        }
    }

private:
    void add(std::string_view value) {
        if (value.empty()) return;
        for (std::string& s : spellings(value)) {
            const bool known = std::any_of(patterns_.begin(), patterns_.end(),
                                           [&](const Pattern& p) { return p.text() == s; });
            if (!known) patterns_.emplace_back(std::move(s));
        }
    }

    // Whether the closed string at s[q], its escapes decoded, holds a value.
    bool in_decoded(std::size_t q, const StringToken& t) {
        const std::string_view raw = s_.substr(q + 1, t.end - q - 2);
        std::optional<bool> has_u;
        std::optional<std::string> text;
        for (Pattern& p : patterns_) {
            // Decoding never lengthens a text. Without \u, an escape stands
            // for a quote, a slash, a backslash or a control character: a
            // spelling holding none of them is then only found plain, as
            // looked for already. (An answer's text in a string, such as the
            // order data to sign, is full of escaped quotes.)
            if (p.size() > raw.size()) continue;
            if (p.only_plain()) {
                if (!has_u) {
                    has_u = ::memmem(raw.data(), raw.size(), "\\u", 2) != nullptr;
                    add_to(value_bytes, raw.size());
                }
                if (!*has_u) continue;
            }
            if (!text) {
                json::Reader r(s_.substr(q, t.end - q));
                auto decoded = r.read_string();
                if (!decoded) return false;
                text = std::move(decoded).value();
                add_to(value_bytes, raw.size());
            }
            if (Occurrences(*text, p).at_or_after(0) != std::string_view::npos) return true;
        }
        return false;
    }

    std::string_view s_;
    std::vector<Pattern> patterns_;
    std::vector<Occurrences> found_;  // one for each pattern, in this text
};

// Calls on_value(begin, end) with each range the log hides, in order, until it
// returns false: the value of every secret member, and every string (key or
// value) and bare word holding a hidden value.
template <class OnValue>
void each_secret_value(std::string_view s, const Masking& masking, OnValue&& on_value) {
    ValueFinders values(s, masking);
    std::size_t i = 0;
    std::size_t q = std::min(s.find('"'), s.size());  // the first quote at or after i
    while (i < s.size()) {
        if (q < i) q = std::min(s.find('"', i), s.size());
        // Bare words before the next string (a number, or text that is not
        // JSON); a value holding a quote runs on past it.
        if (const auto hit = values.in_words(i, q); hit.first != std::string_view::npos) {
            std::size_t begin = hit.first;
            while (begin > i && !ends_word(s[begin - 1])) --begin;
            std::size_t end = hit.second;
            while (end < s.size() && !ends_word(s[end])) ++end;
            end = values.hidden_end(i, end);
            if (!on_value(begin, end)) return;
            i = end;
            continue;
        }
        if (q == s.size()) return;
        const StringToken t = scan_string(s, q);
        const std::size_t j = skip_ws(s, t.end);
        if (j < s.size() && s[j] == ':' && is_secret_key(s.substr(q + 1, t.end - q - 2))) {
            const std::size_t v = skip_ws(s, j + 1);
            if (v >= s.size()) return;
            const std::size_t value_end = values.hidden_end(v, skip_value(s, v));
            if (!on_value(v, value_end)) return;
            i = value_end;
        } else if (values.in_string(q, t)) {
            const std::size_t end = values.hidden_end(q, t.end);
            if (!on_value(q, end)) return;
            i = end;
        } else {
            i = t.end;
        }
    }
}

bool has_secret_field(const json::RecordDesc& record) {
    return std::any_of(record.fields.begin(), record.fields.end(), [](const json::FieldDesc& f) { return f.secret; });
}

// `prefix` and the masked text, made in the one scan that finds what to hide;
// nothing when there is nothing to hide.
std::optional<std::string> masked_after(std::string_view s, std::string_view prefix, const Masking& masking) {
    std::optional<std::string> out;
    std::size_t copied = 0;
    each_secret_value(s, masking, [&](std::size_t v, std::size_t value_end) {
        if (!out) {
            out.emplace();
            out->reserve(prefix.size() + s.size());
            *out += prefix;
        }
        out->append(s.substr(copied, v - copied));
        *out += "\"***\"";
        copied = value_end;
        return true;
    });
    if (out && copied < s.size()) out->append(s.substr(copied));
    return out;
}

std::string masked(std::string_view s, std::string_view prefix, const Masking& masking) {
    if (auto line = masked_after(s, prefix, masking)) return std::move(*line);
    std::string out;
    out.reserve(prefix.size() + s.size());
    out += prefix;
    out += s;
    return out;
}

std::string masked_answer(std::string_view s, const Masking& masking) {
    const json::RecordDesc* answer = masking.answer;
    if (!answer || !has_secret_field(*answer)) return masked(s, std::string_view(), masking);
    // The record's secret values first, found by key or by place; then every
    // value under a secret key, as for any text.
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    auto mask = [&](std::size_t from, std::size_t to) {
        if (to <= from) return;
        out.append(s.substr(copied, from - copied));
        out += "\"***\"";
        copied = to;
    };
    // The reader's grammar of arrays and objects, as far as the text keeps to
    // it; each value is stepped over by the lenient skip, so a broken one
    // still ends where its text does.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    json::Reader r(s);
    if (s.starts_with(kByteOrderMark)) r.seek(kByteOrderMark.size());
    auto skip = [&] {  // the value at the cursor, as [begin, end)
        const std::size_t v = r.offset();
        r.seek(skip_value(s, v));
        return std::pair{v, r.offset()};
    };
    const int open = r.peek_nonws();
    if (open == '[') {
        r.advance();
        bool first = true;
        for (const auto& f : answer->fields) {
            if (r.next_element(first) != json::Step::Item) break;
            first = false;
            const auto [v, end] = skip();
            if (f.secret) mask(v, end);
        }
    } else if (open == '{') {
        r.advance();
        for (bool first = true; r.next_member(first) == json::Step::Item; first = false) {
            const std::size_t k = r.offset();  // after the key's opening quote
            const std::size_t key_end = skip_string(s, k - 1);
            r.seek(key_end);
            if (!r.colon() || r.peek_nonws() == -1) break;
            char buf[96];
            const auto key = plain_key(s.substr(k, key_end - k - 1), buf);
            const auto [v, end] = skip();
            if (key && is_secret_field(*answer, *key)) mask(v, end);
        }
    }
    out.append(s.substr(copied));
    return masked(out, std::string_view(), masking);
}

}  // namespace

std::string mask_secrets(std::string_view s, std::string_view prefix, std::string_view national_id) {
    return masked(s, prefix, {nullptr, national_id});
}

std::string mask_secrets(std::string_view s, const json::RecordDesc* answer, std::string_view national_id) {
    return masked_answer(s, {answer, national_id});
}

std::size_t value_search_bytes() { return value_bytes.load(std::memory_order_relaxed); }

bool has_secrets(std::string_view text, std::string_view national_id) {
    bool found = false;
    each_secret_value(text, Masking{nullptr, national_id}, [&](std::size_t, std::size_t) {
        found = true;
        return false;
    });
    return found;
}

std::optional<std::string> masked_line(std::string_view heading, std::string_view body, const Masking& masking) {
    if (masking.answer && has_secret_field(*masking.answer)) {
        std::string line(heading);
        line += masked_answer(body, masking);
        return line;
    }
    return masked_after(body, heading, masking);
}

json::Value masked_value(std::string_view body, json::Value value, const Masking& masking) {
    auto masked = masked_line({}, body, masking);
    if (!masked || *masked == body) return value;
    auto shown = json::parse_value(*masked);
    // Masking keeps JSON text JSON, unless a hidden value is spelled with
    // JSON's own punctuation; then nothing of the body is shown.
    if (!shown) return json::Value("***");
    return std::move(shown).value();
}

std::string header_map_for_log(const HeaderList& headers) {
    std::string out = "{";
    std::vector<std::string_view> seen;
    for (const auto& [name, value] : headers) {
        if (name == "set-cookie") continue;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (seen.size() > 1) out += ", ";
        append_quoted_debug(out, name, DebugEscapes::Octets);
        out += ": ";
        append_quoted_debug(out, value, DebugEscapes::Octets);
    }
    out += '}';
    return out;
}

}  // namespace tellsar::http
