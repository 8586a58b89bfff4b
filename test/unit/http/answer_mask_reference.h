// The first pass of the answer masking (a record's secret fields, by key in
// the object form and by place in the array form) as it was written with
// loops of its own, before it followed the reader's iteration. Kept as the
// reference the walk must equal byte for byte on any text; the second pass
// (secret keys and the national ID anywhere) is the system's own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/hex.h"
#include "http/text.h"
#include "json/record.h"

namespace tellsar::http::reference {

// Only the four JSON whitespace bytes count; a byte-order mark is handled apart by the caller.
inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the first index at or after `i` that is not whitespace, or s.size().
inline std::size_t skip_ws(std::string_view s, std::size_t i) {
    while (i < s.size() && is_ws(s[i])) ++i;
    return i;
}

inline std::size_t skip_string(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return s.size();
}

// Requires i < s.size(), since s[i] is read at once. Callers check this before each call.
inline std::size_t skip_value(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '"') return skip_string(s, i);
    // Brackets are counted as one depth whatever their kind, so any closer ends a level opened by
    // either opener. Strings are skipped whole, so a "]" inside a string closes nothing.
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
                // The opener at `i` itself raises the depth to 1, so the value ends at the closer
                // that brings it back to 0. Example: [1,"]"] ends after its last byte.
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        // An unclosed container runs to the end of the text.
        return s.size();
    }
    while (i < s.size() && !is_ws(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

// Unescapes a key's raw bytes (the quotes already stripped) into `buf`. Unescaping never lengthens
// the text, so a raw key of at most 96 bytes fits. A longer key gives nullopt.
inline std::optional<std::string_view> plain_key(std::string_view raw, char (&buf)[96]) {
    if (raw.size() > sizeof buf) return std::nullopt;
    std::size_t n = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // A backslash as the very last byte is kept as a backslash.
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
                // Any other escape yields the escaped byte itself: "\q" gives 'q' and "\n" gives
                // 'n', not a line break.
                c = e;
            }
        }
        buf[n++] = c;
    }
    return std::string_view(buf, n);
}

// Exact, case-sensitive match, so "SessionKey" does not match "sessionKey".
inline bool is_secret_field(const json::RecordDesc& record, std::string_view key) {
    return std::any_of(record.fields.begin(), record.fields.end(),
                       [&](const json::FieldDesc& f) { return f.secret && f.key == key; });
}

// First pass. `copied` marks how much of `s` is already in `out`. `mask` appends the gap up to
// `from`, then "***" in place of [from, to). The walk looks only at the first top-level value and
// stops at the first byte that breaks the expected shape, so everything after it is copied
// unchanged. The second pass then runs on the result.
inline std::string mask_secrets(std::string_view s, const json::RecordDesc* answer, std::string_view national_id) {
    if (!answer || std::none_of(answer->fields.begin(), answer->fields.end(),
                                [](const json::FieldDesc& f) { return f.secret; }))
        return http::mask_secrets(s, std::string_view(), national_id);
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    auto mask = [&](std::size_t from, std::size_t to) {
        // An empty span (for example a value missing after ':') masks nothing.
        if (to <= from) return;
        out.append(s.substr(copied, from - copied));
        out += "\"***\"";
        copied = to;
    };
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Only one leading byte-order mark is skipped. A second one, or a partial one, is not '[' or
    // '{', so the text is left to the second pass.
    std::size_t i = skip_ws(s, s.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    if (i < s.size() && s[i] == '[') {
        i = skip_ws(s, i + 1);
        // Elements are paired with fields by position. Elements beyond the last field are never
        // visited, and a shorter array leaves the later fields unmatched.
        for (const auto& f : answer->fields) {
            if (i >= s.size() || s[i] == ']') break;
            const std::size_t end = skip_value(s, i);
            if (f.secret) mask(i, end);
            i = skip_ws(s, end);
            if (i >= s.size() || s[i] != ',') break;
            i = skip_ws(s, i + 1);
        }
    } else if (i < s.size() && s[i] == '{') {
        i = skip_ws(s, i + 1);
        // Only quoted keys are walked; {sessionKey:...} stops the walk at once.
        while (i < s.size() && s[i] == '"') {
            const std::size_t key_end = skip_string(s, i);
            // Also stops when the key's closing quote is the text's last byte, so no ':' can
            // follow.
            if (key_end >= s.size()) break;
            char buf[96];
            // The substring drops the two quotes: from i + 1, with length key_end - i - 2.
            const auto key = plain_key(s.substr(i + 1, key_end - i - 2), buf);
            i = skip_ws(s, key_end);
            if (i >= s.size() || s[i] != ':') break;
            i = skip_ws(s, i + 1);
            if (i >= s.size()) break;
            const std::size_t end = skip_value(s, i);
            // Duplicate keys are each checked, so a secret key seen twice is masked twice.
            if (key && is_secret_field(*answer, *key)) mask(i, end);
            i = skip_ws(s, end);
            if (i >= s.size() || s[i] != ',') break;
            i = skip_ws(s, i + 1);
        }
    }
    // Whatever follows the last masked span, including all text after a stop.
    out.append(s.substr(copied));
    return http::mask_secrets(out, std::string_view(), national_id);
}

}  // namespace tellsar::http::reference
