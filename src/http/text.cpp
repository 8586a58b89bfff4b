#include "http/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/debug_text.h"
#include "common/hex.h"
#include "common/loose_count.h"
#include "common/utf8.h"
#include "http/value_search.h"
#include "json/reader.h"
#include "json/secrets.h"

namespace tellsar::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes searched by skip_string, for tests.
std::atomic<std::size_t> scanned_bytes{0};

// Index just past the string that opens at s[i] (a '"'); the end of the text
// when it is not closed. From quote to quote by memchr: a long value (a
// signature, a body in a string) is passed over at memory speed. The quote
// found is kept until an escape steps past it, so a string of many escapes is
// still read once.
std::size_t skip_string(std::string_view s, std::size_t i) {
    const char* text = s.data();
    std::size_t searched = 0;
    std::size_t quote = i;  // the first quote at or after i, once searched for
    std::size_t end = s.size();
    for (++i; i < s.size();) {
        if (quote < i) {
            const auto* q = static_cast<const char*>(std::memchr(text + i, '"', s.size() - i));
            quote = q ? static_cast<std::size_t>(q - text) : s.size();
            searched += std::min(quote + 1, s.size()) - i;
        }
        const auto* b = static_cast<const char*>(std::memchr(text + i, '\\', quote - i));
        searched += b ? static_cast<std::size_t>(b - text) + 1 - i : quote - i;
        if (!b) {
            if (quote < s.size()) end = quote + 1;
            break;
        }
        i = static_cast<std::size_t>(b - text) + 2;  // past the escaped character
    }
    add_loosely(scanned_bytes, searched);
    return end;
}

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

std::size_t word_end(std::string_view s, std::size_t i) {
    while (i < s.size() && !ends_word(s[i])) ++i;
    return i;
}

// The values hidden wherever they appear in one text: the national ID, and
// those of a login under way. With `lower_cased`, those of them that
// lower-casing changes, lower-cased, as the header record writes names.
std::vector<std::string> hidden_values(const Masking& masking, bool lower_cased) {
    std::vector<std::string> values;
    if (!masking.national_id.empty()) values.emplace_back(masking.national_id);
    for (const std::string& v : masking.also_hidden) values.push_back(v);
    if (!lower_cased) return values;
    std::vector<std::string> lowered;
    for (const std::string& v : values)
        if (std::string l = lower_ascii(v); l != v) lowered.push_back(std::move(l));
    return lowered;
}

// The ranges of a text where hidden values lie, met in order as the text is
// walked: those that begin before where the walk has come to are passed.
class HiddenRanges {
public:
    explicit HiddenRanges(std::vector<Span> ranges) : ranges_(std::move(ranges)) {}

    // The first range that begins in [from, to).
    std::optional<Span> beginning_in(std::size_t from, std::size_t to) {
        while (next_ < ranges_.size() && ranges_[next_].begin < from) ++next_;
        if (next_ < ranges_.size() && ranges_[next_].begin < to) return ranges_[next_];
        return std::nullopt;
    }

    // The end of a range hidden up to `end`, carried past every value that
    // begins in it and runs on beyond it, and then to the end of the word it
    // stops in: no value is shown with its rest in the clear.
    std::size_t hidden_end(std::string_view s, std::size_t end) {
        for (;;) {
            std::size_t widest = end;
            for (; next_ < ranges_.size() && ranges_[next_].begin < end; ++next_)
                widest = std::max(widest, ranges_[next_].end);
            if (widest == end) return end;
            end = word_end(s, widest);
        }
    }

private:
    std::vector<Span> ranges_;
    std::size_t next_ = 0;
};

// Calls on_value(begin, end) with each range the log hides, in order, until it
// returns false: the value of every secret member, and every string (key or
// value) and bare word holding a hidden value; with `names_lower_cased`, also
// every key holding one lower-cased.
template <class OnValue>
void each_secret_value(std::string_view s, const Masking& masking, bool names_lower_cased, OnValue&& on_value) {
    HiddenRanges values(find_values(s, hidden_values(masking, false)));
    HiddenRanges in_names(names_lower_cased ? find_values(s, hidden_values(masking, true)) : std::vector<Span>{});
    std::size_t i = 0;
    std::size_t q = std::min(s.find('"'), s.size());  // the first quote at or after i
    while (i < s.size()) {
        if (q < i) q = std::min(s.find('"', i), s.size());
        // Bare words before the next string (a number, or text that is not
        // JSON); a value holding a quote runs on past it.
        if (const auto hit = values.beginning_in(i, q)) {
            std::size_t begin = hit->begin;
            while (begin > i && !ends_word(s[begin - 1])) --begin;
            const std::size_t end = values.hidden_end(s, word_end(s, hit->end));
            if (!on_value(begin, end)) return;
            i = end;
            continue;
        }
        if (q == s.size()) return;
        const std::size_t string_end = skip_string(s, q);
        const std::size_t j = skip_ws(s, string_end);
        const bool key = j < s.size() && s[j] == ':';
        if (key && is_secret_key(s.substr(q + 1, string_end - q - 2))) {
            const std::size_t v = skip_ws(s, j + 1);
            // A hidden value that begins in the key is hidden from there.
            const bool from_key = values.beginning_in(q, v).has_value();
            if (v >= s.size() && !from_key) return;
            const std::size_t value_end = values.hidden_end(s, v < s.size() ? skip_value(s, v) : s.size());
            if (!on_value(from_key ? q : v, value_end)) return;
            i = value_end;
        } else if (values.beginning_in(q, string_end)) {
            const std::size_t end = values.hidden_end(s, string_end);
            if (!on_value(q, end)) return;
            i = end;
        } else if (const auto name = key ? in_names.beginning_in(q, string_end) : std::nullopt) {
            const std::size_t end = values.hidden_end(s, name->end > string_end ? word_end(s, name->end) : string_end);
            if (!on_value(q, end)) return;
            i = end;
        } else {
            i = string_end;
        }
    }
}

bool has_secret_field(const json::RecordDesc& record) {
    return std::any_of(record.fields.begin(), record.fields.end(), [](const json::FieldDesc& f) { return f.secret; });
}

// `prefix` and the masked text, made in the one scan that finds what to hide;
// nothing when there is nothing to hide.
std::optional<std::string> masked_after(std::string_view s, std::string_view prefix, const Masking& masking,
                                        bool names_lower_cased = false) {
    std::optional<std::string> out;
    std::size_t copied = 0;
    each_secret_value(s, masking, names_lower_cased, [&](std::size_t v, std::size_t value_end) {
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

bool has_secrets(std::string_view text, std::string_view national_id) {
    bool found = false;
    each_secret_value(text, Masking{nullptr, national_id}, false, [&](std::size_t, std::size_t) {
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

std::string header_record_for_log(const HeaderList& headers, const Masking& masking) {
    std::string record = header_map_for_log(headers);
    if (auto shown = masked_after(record, {}, {nullptr, masking.national_id, masking.also_hidden}, true))
        return std::move(*shown);
    return record;
}

}  // namespace tellsar::http
