/*
 * Sends each request to the broker and turns the result into a Response or an Error. http_get,
 * http_post_json and http_post_once build the request with build_request, send it through the
 * client's Agent and pass the Outcome to handle_response. handle_response checks the outcome in a
 * fixed order and hands error statuses to handle_error_response. Every logged body, header record,
 * refusal and error text is masked with the client's national ID and hidden login values; a
 * success body is also masked by the secret fields of the record its caller reads.
 */
#include "http/http.h"

#include <span>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/hex.h"
#include "http/agent.h"
#include "http/text.h"
#include "json/value.h"
#include "log/log.h"

namespace tellsar::http {

namespace {

// Every record here goes to kLogTarget.
#define HTTP_LOG(level, ...) TLOG(level, kLogTarget, __VA_ARGS__)

// A body after its heading, masked; a body with nothing to mask is logged as
// it is, without a copy (answers run to megabytes).
void log_body(log::Level level, std::string_view heading, std::string_view body, const Masking& masking) {
    // Returns before any masking scan when the level is off.
    if (!log::enabled(level)) return;
    // masked_line returns nothing when there is nothing to hide; the heading and body then go out
    // as two parts with no copy.
    if (auto line = masked_line(heading, body, masking)) {
        log::write(level, kLogTarget, std::move(*line));
        return;
    }
    const std::string_view parts[] = {heading, body};
    log::write_parts(level, kLogTarget, parts);
}

// The Info records of an answer read: its status, its headers and, when
// given, its body (masked), handed over together so that the usual few cost
// one write rather than one each. A body too large to copy goes as a record
// of its own, right after them.
void log_answer(const Outcome& outcome, const std::string& status, const std::string* body,
                const Masking& masking) {
    if (!log::enabled(log::Level::Info)) return;
    // An unmasked body under 64 KiB is copied into the shared write; a larger one is written on
    // its own from the original text.
    constexpr std::size_t kCopied = 64 * 1024;
    constexpr std::string_view kBody = "Response body: ";
    // A header may echo what the body would (a reason naming the customer).
    log::Line lines[3] = {{"Response received - Status: ", status},
                          {"Headers: ", header_record_for_log(outcome.headers, masking)},
                          {}};
    // Counts the lines filled: status and headers always, then the body when there is one.
    std::size_t n = 2;
    bool body_alone = false;
    if (body) {
        // The masked line already starts with the heading, so the heading slot stays empty.
        if (auto line = masked_line(kBody, *body, masking)) lines[n++] = {{}, std::move(*line)};
        else if (body->size() < kCopied) lines[n++] = {kBody, *body};
        else body_alone = true;
    }
    log::write_each(log::Level::Info, kLogTarget, std::span<log::Line>(lines, n));
    if (body_alone) {
        const std::string_view parts[] = {kBody, *body};
        log::write_parts(log::Level::Info, kLogTarget, parts);
    }
}

// The refusal of a redirect as the log and the error show it: it names the
// host the answer pointed to, which a broker may make of anything, and a
// URL's host is shown lower-cased; the values hidden are looked for so spelled
// too.
std::string shown_refusal(std::string refusal, const Masking& masking) {
    // For example, also_hidden {"AB12"} and ID "X9" give ["AB12", "X9", "ab12", "x9"]. The loop
    // bound n is taken before appending, so lower-cased copies are not lower-cased again.
    std::vector<std::string> values(masking.also_hidden.begin(), masking.also_hidden.end());
    if (!masking.national_id.empty()) values.emplace_back(masking.national_id);
    for (std::size_t k = 0, n = values.size(); k < n; ++k) values.push_back(lower_ascii(values[k]));
    // No answer record: only the hidden values are looked for, since a refusal is not a body.
    if (auto shown = masked_line({}, refusal, {nullptr, {}, values})) return std::move(*shown);
    return refusal;
}

// The unreserved characters plus "/" and ":". Every other byte, UTF-8 bytes included, becomes "%"
// and its value in upper-case hex.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

void append_encoded(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            hex::append_octet(out, c, hex::Case::Upper);
        }
    }
}

bool header_value_ok(std::string_view value) {
    // The explicit length of 3 keeps the NUL in the set; without it the literal would end at "\0".
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string bad_header(std::string_view name) {
    return "invalid value for the header \"" + std::string(name) +
           "\": it holds a line break or NUL";
}

// Leaves received false, so handle_response logs and fails this as a request error.
Outcome not_sent(const Error& error) {
    Outcome out;
    out.transport_error = error.message;
    return out;
}

}  // namespace

// For example, query "a=1", key "name" and value "x y" become "a=1&name=x%20y".
void append_query(std::string& query, std::string_view key, std::string_view value) {
    if (!query.empty()) query += '&';
    append_encoded(query, key);
    query += '=';
    append_encoded(query, value);
}

Result<Request> build_request(const ApiClient& client, std::string_view method,
                              std::string_view target, std::optional<std::string_view> account) {
    // Checked first, before anything is built.
    if (method != "GET" && method != "POST") return fail("Unsupported HTTP method");
    Request request;
    request.method = std::string(method);
    request.url.reserve(client.base_url.size() + target.size());
    request.url += client.base_url;
    request.url += target;
    // The client takes the URL as a C string: a NUL would cut it short.
    if (request.url.find('\0') != std::string::npos) return fail("invalid request URL: it holds a NUL byte");
    // Room for up to three headers here plus Content-Type, which a POST adds.
    request.headers.reserve(4);
    // Before login the token is empty and no Authorization header is sent.
    if (!client.token.empty()) {
        if (!header_value_ok(client.token)) return fail(bad_header("Authorization"));
        request.headers.emplace_back("Authorization", "Bearer " + client.token);
    }
    if (account) {
        if (!header_value_ok(*account)) return fail(bad_header("Account"));
        request.headers.emplace_back("Account", std::string(*account));
    }
    // Sent on every request, after the optional headers.
    request.headers.emplace_back("SysCode", "4Z");
    return request;
}

Result<Response> http_get(ApiClient& client, std::string_view path, std::string_view query,
                          std::optional<std::string_view> account, const json::RecordDesc* answer) {
    std::string target;
    target.reserve(path.size() + 1 + query.size());
    target += path;
    // "?" is always added, so an empty query still gives "path?".
    target += '?';
    target += query;
    auto request = build_request(client, "GET", target, account);
    // A refused request goes through handle_response as well, so it is logged and failed the same
    // way as a transport error.
    if (!request) return handle_response(not_sent(request.error()));
    return handle_response(client.agent().send(*request), {answer, client.national_id, client.hidden_values});
}

namespace {

Result<Response> post_json(ApiClient& client, std::string_view path, std::string body,
                           std::optional<std::string_view> account, const json::RecordDesc* answer,
                           bool at_most_once, bool* sent, long* status) {
    // Logged before the request is built, so the body of a request that is refused still appears
    // in the log.
    log_body(log::Level::Info, "body_string=", body, {nullptr, client.national_id, client.hidden_values});
    auto request = build_request(client, "POST", path, account);
    if (!request) return handle_response(not_sent(request.error()));
    request->headers.emplace_back("Content-Type", "application/json");
    request->body = std::move(body);
    request->at_most_once = at_most_once;
    Outcome outcome = client.agent().send(*request);
    if (sent) *sent = outcome.sent;
    // Set only after send returns; 0 when no answer came.
    if (status) *status = outcome.received ? outcome.status : 0;
    return handle_response(std::move(outcome), {answer, client.national_id, client.hidden_values});
}

}  // namespace

Result<Response> http_post_json(ApiClient& client, std::string_view path, std::string body,
                                std::optional<std::string_view> account, const json::RecordDesc* answer) {
    return post_json(client, path, std::move(body), account, answer, false, nullptr, nullptr);
}

Result<Response> http_post_once(ApiClient& client, std::string_view path, std::string body,
                                std::optional<std::string_view> account, bool& sent, long* status) {
    // Reset first, so a failure before sending reports nothing sent and no status.
    sent = false;
    if (status) *status = 0;
    return post_json(client, path, std::move(body), account, nullptr, true, &sent, status);
}

// The checks run in this order: no answer, status 400 or above, redirect refusal, 204, missing
// body, 200. Any other status, such as 201, becomes an error through handle_error_response.
Result<Response> handle_response(Outcome outcome, const Masking& masking) {
    if (!outcome.received) {
        HTTP_LOG(Error, "Request error: " + outcome.transport_error);
        return fail("Request error: " + outcome.transport_error);
    }
    const std::string status = std::to_string(outcome.status);
    // Error statuses leave before log_answer; handle_error_response logs their body at Error level
    // instead.
    if (outcome.status >= 400) {
        HTTP_LOG(Error, "Error response received - Status: " + status);
        return fail(handle_error_response(outcome, masking));
    }
    // The body is logged only when it could be returned, so the body of a refused redirect or a
    // 204 is never logged.
    const bool readable = outcome.refused_redirect.empty() && outcome.status != 204 && outcome.body;
    log_answer(outcome, status, readable ? &*outcome.body : nullptr, masking);
    if (!outcome.refused_redirect.empty()) {
        std::string refusal = shown_refusal(std::move(outcome.refused_redirect), masking);
        HTTP_LOG(Error, refusal);
        return fail(std::move(refusal));
    }
    if (outcome.status == 204) {
        HTTP_LOG(Info, "Received 204 No Content response");
        return Response{204, {}};
    }
    if (!outcome.body) {
        HTTP_LOG(Error, "Failed to read response body");
        return fail("Failed to read response body");
    }
    // The body is moved out; outcome is not used after this.
    if (outcome.status == 200) return Response{200, std::move(*outcome.body)};
    return fail(handle_error_response(outcome, masking));
}

Error handle_error_response(const Outcome& response, const Masking& masking) {
    // With no body, the error is the client's read error text.
    if (!response.body) return Error{response.read_error};
    const std::string& body = *response.body;
    // of_answer drops the answer record for statuses of 400 and above, so only the national ID,
    // the login values and secret keys are hidden.
    log_body(log::Level::Error, "Error Response body: ", body, masking.of_answer(response.status));
    auto value = json::parse_value(body);
    // A body that is not JSON fails with the parser's text alone; the body itself is not put into
    // the error.
    if (!value) return Error{value.error().text()};
    // The record and the error show the value as the log shows the body.
    const json::Value shown = masked_value(body, std::move(value).value(), masking.of_answer(response.status));
    HTTP_LOG(Info, "Error : " + json::to_debug_string(shown));
    return Error{"Response error: " + json::to_compact_json(shown)};
}

}  // namespace tellsar::http
