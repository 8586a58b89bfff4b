// Every exchange with the broker: one request on the caller's ApiClient, each
// step logged under core_sdk::tellsar::http, the answer classified into a
// response or an error whose text reaches JavaScript unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "http/api_client.h"
#include "json/record.h"

namespace tellsar::http {

inline constexpr std::string_view kLogTarget = "core_sdk::tellsar::http";
inline constexpr std::size_t kMaxBodyBytes = 10'485'760;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;  // "GET" or "POST"
    std::string url;
    HeaderList headers;  // in sending order
    std::string body;    // POST only
    // May change an order: never resent, on a new connection of its own, and
    // no redirect followed.
    bool at_most_once = false;
};

// What a caller gets on success: status 200 with its body, or 204 with none.
struct Response {
    long status = 0;
    std::string body;
};

// What one send produced, before classification.
struct Outcome {
    bool sent = false;            // some of the request went out
    bool received = false;        // false: no response at all
    std::string transport_error;  // the client's description when nothing was received
    long status = 0;
    HeaderList headers;           // names lower-cased, in arrival order
    std::optional<std::string> body;  // absent when it could not be read
    std::string read_error;           // the client's text when the body is absent
    std::string refused_redirect;     // why a redirect answer was not followed
};

// Queries leave this layer unescaped, so every caller builds them here:
// appends "key=value" (after "&" when `query` is not empty) with both sides
// percent-encoded outside the unreserved characters, "/" and ":" kept.
void append_query(std::string& query, std::string_view key, std::string_view value);

// What the logged bodies of one exchange hide besides the values under secret
// keys (http/text.h).
struct Masking {
    Masking() = default;
    Masking(const json::RecordDesc* answer, std::string_view national_id,
            std::span<const std::string> also_hidden = {})
        : answer(answer), national_id(national_id), also_hidden(also_hidden) {}

    // The record a successful answer is read as: the fields it marks secret
    // are hidden by place too, in the bodies of answers below 400 only (an
    // error body is not that record, whatever its shape).
    const json::RecordDesc* answer = nullptr;
    // The logged-in customer's.
    std::string_view national_id;
    // Hidden as the national ID is: the values of a login under way.
    std::span<const std::string> also_hidden;

    // The masking of the body of an answer with `status`.
    Masking of_answer(long status) const { return {status < 400 ? answer : nullptr, national_id, also_hidden}; }
};

// `answer` is the record the caller reads from a success: the fields it marks
// secret are masked in the logged answer, whatever form it takes. The client's
// national ID is masked in every logged body.
Result<Response> http_get(ApiClient& client, std::string_view path, std::string_view query,
                          std::optional<std::string_view> account,
                          const json::RecordDesc* answer = nullptr);
Result<Response> http_post_json(ApiClient& client, std::string_view path, std::string body,
                                std::optional<std::string_view> account,
                                const json::RecordDesc* answer = nullptr);

// A post that may change an order: sent at most once, on a connection of its
// own, and a redirect answer is a failure. `sent` tells whether any of the
// request went out, so that a failure after it is told from one before;
// `status`, when given, gets the answer's status (0 when none came).
Result<Response> http_post_once(ApiClient& client, std::string_view path, std::string body,
                                std::optional<std::string_view> account, bool& sent, long* status = nullptr);

// `target` is the path, with "?" and the query already appended for GET.
// Refuses methods other than GET and POST, a URL holding NUL, and header
// values holding CR, LF or NUL (they would split the request).
Result<Request> build_request(const ApiClient& client, std::string_view method,
                              std::string_view target, std::optional<std::string_view> account);

Result<Response> handle_response(Outcome outcome, const Masking& masking = {});

// For a response that is neither 200 nor 204: always an error.
Error handle_error_response(const Outcome& response, const Masking& masking = {});

}  // namespace tellsar::http
