// Text handling of the HTTP layer: body decoding and the forms its log records
// take.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "json/value.h"

namespace tellsar::http {

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD; valid text is
// left untouched (no copy).
void make_valid_utf8(std::string& text);

// The text with the value of every member whose key is a secret
// (json::kSecretKeys) replaced by "***", at any depth; with a `national_id`,
// also every string (key or value) and every bare word holding it as a reader
// of the log reads the text, its escapes undone (http/value_search.h): one
// that runs on past them is hidden to the end of the word it runs into. Text
// that is not JSON is scanned the same way, so a truncated body is masked as
// far as it goes.
// `prefix` goes first, unmasked (a log message and its body in one buffer).
std::string mask_secrets(std::string_view text, std::string_view prefix = {},
                         std::string_view national_id = {});
// Whether mask_secrets would hide anything in `text`.
bool has_secrets(std::string_view text, std::string_view national_id = {});

// As above, and for the answer of an exchange whose record is `answer`, also
// the values of the fields that record marks secret: under their keys and at
// their places in the array form (a byte-order mark before it changes
// nothing). The record's own fields only, not those of records inside it.
std::string mask_secrets(std::string_view text, const json::RecordDesc* answer,
                         std::string_view national_id = {});

// `heading` followed by `body` as the log shows it (the values of
// `masking.also_hidden` hidden as the national ID is); nothing when the body
// is shown as it is (it is then logged without a copy: answers run to
// megabytes).
std::optional<std::string> masked_line(std::string_view heading, std::string_view body, const Masking& masking);

// The value of `body` (parsed as `value`) as the log shows the body: an error
// body's value reaches the log and the thrown "Response error: " text only so.
json::Value masked_value(std::string_view body, json::Value value, const Masking& masking);

// For tests: the bytes the scans for the ends of strings have searched so far
// in this process (not exact while threads mask at once).
std::size_t string_scan_bytes();

// {"name": "value", ...}: each header name once (first value), Set-Cookie left
// out.
std::string header_map_for_log(const HeaderList& headers);

// That record as the log shows it: masked as a body is, besides the answer's
// record, and a name holding a hidden value as the log writes names,
// lower-cased, hidden too.
std::string header_record_for_log(const HeaderList& headers, const Masking& masking);

}  // namespace tellsar::http
