// Text handling of the HTTP layer: body decoding and the forms its log records
// take.
#pragma once

#include <string>
#include <string_view>

#include "http/http.h"

namespace tellsar::http {

// Replaces each maximal invalid UTF-8 subsequence by U+FFFD; valid text is
// left untouched (no copy).
void make_valid_utf8(std::string& text);

// The text with the value of every member whose key is a secret ("pin",
// "token", "authToken", "realtimeToken", "nationalId", "ca", "pkcs7") replaced
// by "***", at any depth. Text that is not JSON is scanned the same way, so a
// truncated body is masked as far as it goes. `prefix` goes first, unmasked
// (a log message and its body in one buffer).
std::string mask_secrets(std::string_view text, std::string_view prefix = {});
// Whether mask_secrets would hide anything in `text`.
bool has_secrets(std::string_view text);

// As above, and for the answer of an exchange whose record is `answer`, also
// the values of the fields that record marks secret: under their keys and at
// their places in the array form. The record's own fields only, not those of
// records inside it.
std::string mask_secrets(std::string_view text, const json::RecordDesc* answer);

// {"name": "value", ...}: each header name once (first value), Set-Cookie left
// out.
std::string header_map_for_log(const HeaderList& headers);

}  // namespace tellsar::http
