// Requests against a real local server: what goes on the wire, how each kind
// of answer is classified, and what the program log shows of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../support/http/local_server.h"
#include "http/agent.h"
#include "http/http.h"
#include "log_records.h"

namespace tellsar::http {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tellsar::testing::LocalServer;
using tellsar::testing::LogReader;
using tellsar::testing::LogRecord;

// Builds an expected log record at INFO level.
LogRecord at_info(std::string m) { return {"INFO", std::move(m)}; }
LogRecord at_error(std::string m) { return {"ERROR", std::move(m)}; }

// All tests share one LocalServer and one `stats_` client, created once per suite. `stats_` only
// reads the server's counters, so the per-test clients' connections can be told apart from its
// own.
class ExchangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tellsar::testing::log_dir();
        server_ = new LocalServer();
        stats_ = new ApiClient(server_->http_url());
    }
    static void TearDownTestSuite() {
        delete stats_;
        delete server_;
        stats_ = nullptr;
        server_ = nullptr;
    }
    // Stops each test early with a clear message when the shared server failed to start.
    void SetUp() override { ASSERT_TRUE(server_->ok()) << "local test server did not start"; }

    // Encodes `body` as the query "body=..."; the /status/<code> cases below show that text coming
    // back as the answer body.
    static std::string status_query(std::string_view body) {
        std::string q;
        append_query(q, "body", body);
        return q;
    }

    // Connections each side of the server has accepted so far. The client
    // asking keeps its own connection, counted once.
    static std::pair<int, int> connections() {
        // Either value is -1 when /stats fails or does not parse. Tests compare these counts
        // before and after, so only the change matters.
        auto r = http_get(*stats_, "/stats", "", std::nullopt);
        int plain = -1, secure = -1;
        if (r.ok()) std::sscanf(r->body.c_str(), "http=%d https=%d", &plain, &secure);
        return {plain, secure};
    }

    // Connections the server closed unanswered (/raw/drop) so far.
    static int drops() {
        auto r = http_get(*stats_, "/stats", "", std::nullopt);
        const auto at = r.ok() ? r->body.find("drops=") : std::string::npos;
        // The 6 skips the length of "drops=". Returns -1 when the request fails or the field is
        // absent.
        return at == std::string::npos ? -1 : std::atoi(r->body.c_str() + at + 6);
    }

    static LocalServer* server_;
    static ApiClient* stats_;
};

LocalServer* ExchangeTest::server_ = nullptr;
ApiClient* ExchangeTest::stats_ = nullptr;

// --- What is sent -----------------------------------------------------------

struct Sent {
    std::string line;
    std::vector<std::string> headers;  // ours, in order (the client's own left out)
    std::string body;
};

// /echo answers with the raw request it received. This splits it at the first blank line: the body
// after it, the request line first, and then the headers. The echo must contain "\r\n\r\n".
Sent parse_echo(const std::string& echo) {
    Sent s;
    const auto head_end = echo.find("\r\n\r\n");
    s.body = echo.substr(head_end + 4);
    std::size_t at = echo.find("\r\n");
    s.line = echo.substr(0, at);
    at += 2;
    while (at < head_end) {
        const auto next = echo.find("\r\n", at);
        std::string h = echo.substr(at, next - at);
        // A header line without a colon is taken whole as its name.
        const std::string name = h.substr(0, h.find(':'));
        // Leaves out the headers the client adds on its own, so each case lists only those its
        // arguments choose.
        if (name != "Host" && name != "User-Agent" && name != "Accept" && name != "Accept-Encoding" &&
            name != "Content-Length")
            s.headers.push_back(h);
        at = next + 2;
    }
    return s;
}

// `account` nullopt means no Account header is sent, while an empty string still sends "Account: "
// (see get_empty_account_is_still_sent). An empty `token` sends no Authorization header.
struct WireCase {
    const char* name;
    const char* method;
    std::string path;
    std::string query;  // GET
    std::string body;   // POST
    std::string token;
    std::optional<std::string> account;
    std::string line;
    std::vector<std::string> headers;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireTest : public ExchangeTest, public ::testing::WithParamInterface<WireCase> {};

// A fresh client per case. The optional string_view points into the case, which outlives the call.
TEST_P(WireTest, RequestLineHeadersAndBody) {
    const WireCase& c = GetParam();
    ApiClient client(server_->http_url());
    client.token = c.token;
    std::optional<std::string_view> account;
    if (c.account) account = *c.account;
    auto r = std::string(c.method) == "GET" ? http_get(client, c.path, c.query, account)
                                            : http_post_json(client, c.path, c.body, account);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Sent sent = parse_echo(r->body);
    EXPECT_EQ(sent.line, c.line);
    EXPECT_EQ(sent.headers, c.headers);
    EXPECT_EQ(sent.body, c.body);
}

// The expected order is Authorization, Account, SysCode, then Content-Type on POSTs only. The
// large body is 2 << 20 bytes, that is 2 MiB.
const WireCase kWireCases[] = {
    WireCase{"get_empty_query_sends_bare_path", "GET", "/echo", "", "", "", std::nullopt,
             "GET /echo HTTP/1.1", {"SysCode: 4Z"}},
    WireCase{"get_query_with_empty_value", "GET", "/echo", "symbol=", "", "", std::nullopt,
             "GET /echo?symbol= HTTP/1.1", {"SysCode: 4Z"}},
    WireCase{"get_logged_in_with_account", "GET", "/echo/a", "date=2024-05-01", "", "tok",
             "9801234", "GET /echo/a?date=2024-05-01 HTTP/1.1",
             {"Authorization: Bearer tok", "Account: 9801234", "SysCode: 4Z"}},
    WireCase{"get_logged_in_with_another_account", "GET", "/echo/a", "date=2024-05-01", "", "tok2",
             "9807777", "GET /echo/a?date=2024-05-01 HTTP/1.1",
             {"Authorization: Bearer tok2", "Account: 9807777", "SysCode: 4Z"}},
    WireCase{"get_empty_account_is_still_sent", "GET", "/echo", "", "", "", "",
             "GET /echo HTTP/1.1", {"Account: ", "SysCode: 4Z"}},
    WireCase{"post_before_login", "POST", "/echo", "", R"({"a":1})", "", std::nullopt,
             "POST /echo HTTP/1.1", {"SysCode: 4Z", "Content-Type: application/json"}},
    WireCase{"post_logged_in_with_account", "POST", "/echo", "", R"({"symbol":"2330"})", "tok",
             "9801234", "POST /echo HTTP/1.1",
             {"Authorization: Bearer tok", "Account: 9801234", "SysCode: 4Z",
              "Content-Type: application/json"}},
    WireCase{"post_large_body_sent_at_once", "POST", "/echo", "", std::string(2 << 20, 'x'), "",
             std::nullopt, "POST /echo HTTP/1.1", {"SysCode: 4Z", "Content-Type: application/json"}}};

INSTANTIATE_TEST_SUITE_P(Requests, WireTest, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On one client, each request after each one: a request carries its own
// headers whatever the one before it carried (a kept list is used only while
// they stay the same).
TEST_F(ExchangeTest, EachRequestOfAClientCarriesItsOwnHeaders) {
    // Every ordered pair of the 8 cases, 64 in all, runs on one client: request `before`, then
    // request `c`, and `c`'s headers must be exactly its own.
    ApiClient client(server_->http_url());
    auto sent_headers = [&](const WireCase& c) {
        client.token = c.token;
        std::optional<std::string_view> account;
        if (c.account) account = *c.account;
        auto r = std::string(c.method) == "GET" ? http_get(client, c.path, c.query, account)
                                                : http_post_json(client, c.path, c.body, account);
        // A failed request yields its error text as a one-element list, so the mismatch shows the
        // reason.
        return r.ok() ? parse_echo(r->body).headers : std::vector<std::string>{r.error().message};
    };
    for (const WireCase& before : kWireCases) {
        for (const WireCase& c : kWireCases) {
            sent_headers(before);
            EXPECT_EQ(sent_headers(c), c.headers) << c.name << " after " << before.name;
        }
    }
}

// The same headers on a GET and then on a large POST: the POST still goes
// without an "Expect: 100-continue" round trip.
TEST_F(ExchangeTest, LargePostAfterAGetOfTheSameHeadersAsksNoContinue) {
    // Uses the agent directly with identical headers on both requests. The POST is a copy of the
    // GET with only its method and a 2 MiB body changed.
    Agent agent;
    Request get;
    get.method = "GET";
    get.url = server_->http_url() + "/echo";
    get.headers = {{"SysCode", "4Z"}};
    Request post = get;
    post.method = "POST";
    post.body = std::string(2 << 20, 'x');
    ASSERT_TRUE(agent.send(get).body);
    const Outcome out = agent.send(post);
    ASSERT_TRUE(out.body) << out.transport_error;
    // The echo holds the whole received request, so "Expect" appearing nowhere in it rules out the
    // header entirely.
    EXPECT_THAT(*out.body, Not(HasSubstr("Expect")));
    // The server got the whole body in a single exchange.
    EXPECT_EQ(parse_echo(*out.body).body.size(), post.body.size());
}

TEST_F(ExchangeTest, BaseUrlIsUsedAsItStands) {
    // The base and the path are joined as they are, so a trailing slash gives "//echo".
    ApiClient client(server_->http_url() + "/");
    auto r = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(parse_echo(r->body).line, "GET //echo HTTP/1.1");
}

TEST_F(ExchangeTest, UserAgentIsOurOwn) {
    ApiClient client(server_->http_url());
    auto r = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_THAT(r->body, HasSubstr("\r\nUser-Agent: tellsar-sdk/"));
}

TEST_F(ExchangeTest, TokenChangeTakesEffectOnTheSameClient) {
    ApiClient client(server_->http_url());
    auto before = http_get(client, "/echo", "", std::nullopt);
    // Before the change the token is empty, so the first request carries no Authorization header.
    client.token = "t2";
    auto after = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_THAT(parse_echo(before->body).headers, ElementsAre("SysCode: 4Z"));
    EXPECT_THAT(parse_echo(after->body).headers, ElementsAre("Authorization: Bearer t2", "SysCode: 4Z"));
}

TEST_F(ExchangeTest, GetAfterPostIsAGetAgain) {
    ApiClient client(server_->http_url());
    // After a POST, the following GET carries no body and no Content-Type.
    ASSERT_TRUE(http_post_json(client, "/echo", "{}", std::nullopt).ok());
    auto r = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(r.ok());
    const Sent sent = parse_echo(r->body);
    EXPECT_EQ(sent.line, "GET /echo HTTP/1.1");
    EXPECT_EQ(sent.body, "");
    EXPECT_THAT(sent.headers, ElementsAre("SysCode: 4Z"));
}

// A body handed back lends its room to the next answer: nothing of it may
// show through a shorter or a different answer that lands there.
TEST_F(ExchangeTest, AnswerInAGivenBackBodyIsOnlyItsOwn) {
    // 1 MiB of 'x' is echoed and handed back. Any 'x' in a later answer would mean bytes left over
    // from that body.
    ApiClient client(server_->http_url());
    const std::string large(1 << 20, 'x');
    auto first = http_post_json(client, "/echo", large, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_EQ(parse_echo(first->body).body, large);
    client.give_back(std::move(first->body));

    auto small = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(small.ok()) << small.error().message;
    EXPECT_EQ(parse_echo(small->body).line, "GET /echo HTTP/1.1");
    EXPECT_EQ(small->body.find('x'), std::string::npos);
    client.give_back(std::move(small->body));  // a smaller room leaves the larger one kept

    // A third answer of the same size as the kept room; it must be all 'y' where the echo repeats
    // the body.
    const std::string other(1 << 20, 'y');
    auto again = http_post_json(client, "/echo", other, std::nullopt);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(parse_echo(again->body).body, other);
    EXPECT_EQ(again->body.find('x'), std::string::npos);
}

TEST_F(ExchangeTest, HeaderValuesThatWouldSplitTheRequestAreRefusedUnsent) {
    ApiClient client(server_->http_url());
    // A rise in the connection count would mean a refused request still reached the server.
    const auto before = connections();
    // CR LF, a lone LF, and an embedded NUL. The NUL needs the (pointer, length) constructor,
    // since a literal alone would end at it.
    for (const std::string& account : std::vector<std::string>{"98\r\nX-Evil: 1", "98\n", std::string("98\0", 3)}) {
        LogReader log;
        auto r = http_get(client, "/echo", "", account);
        ASSERT_FALSE(r.ok());
        const std::string text =
            "Request error: invalid value for the header \"Account\": it holds a line break or NUL";
        EXPECT_EQ(r.error().message, text);
        // Each refusal logs exactly one ERROR record carrying the same text.
        EXPECT_THAT(log.http_records(), ElementsAre(at_error(text)));
    }
    // The same refusal applies to the token, here on a POST, and the error names the Authorization
    // header.
    client.token = "t\r\nX-Evil: 1";
    auto r = http_post_json(client, "/echo", "{}", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, HasSubstr("\"Authorization\""));
    EXPECT_EQ(connections(), before);
}

TEST_F(ExchangeTest, BaseUrlHoldingNulIsRefusedUnsent) {
    const auto before = connections();
    // The part after the NUL would be lost silently if the URL were cut there.
    for (const std::string& base : {server_->http_url() + std::string("\0/elsewhere", 11),
                                    server_->http_url() + std::string("/\0", 2)}) {
        ApiClient client(base);
        LogReader log;
        auto get = http_get(client, "/echo", "", std::nullopt);
        auto post = http_post_json(client, "/echo", "{}", std::nullopt);
        const std::string text = "Request error: invalid request URL: it holds a NUL byte";
        for (const auto* r : {&get, &post}) {
            ASSERT_FALSE(r->ok());
            EXPECT_EQ(r->error().message, text);
        }
        // The GET logs only its error. The POST logs its body_string first and then the same
        // error, so the body is logged before the URL is checked.
        EXPECT_THAT(log.http_records(), ElementsAre(at_error(text), at_info("body_string={}"), at_error(text)));
    }
    EXPECT_EQ(connections(), before);
}

TEST_F(ExchangeTest, UnsupportedMethodIsRefused) {
    ApiClient client(server_->http_url());
    // build_request accepts GET and POST; PUT is refused before anything is sent.
    auto r = build_request(client, "PUT", "/echo", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Unsupported HTTP method");
}

// --- How answers are classified, and the log records of each ---------------

struct AnswerCase {
    const char* name;
    std::string path;
    std::string query;
    bool ok;
    long status;         // when ok
    std::string result;  // body when ok, error text otherwise
    std::vector<LogRecord> records;  // "Headers: " and "Error : " records checked apart
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public ExchangeTest, public ::testing::WithParamInterface<AnswerCase> {};

// The body that /raw/coded/<name> codes.
std::string coded_json(const std::string& name) {
    // About 4 KB of padding, so the coded body is larger than a tiny payload.
    return R"({"enc":")" + name + R"(","pad":")" + std::string(4000, 'x') + R"("})";
}

// A 200 whose body cannot be read.
AnswerCase unreadable(const char* name, std::string path) {
    // Expected outcome when a 200 arrives but its body cannot be decoded or read: status and
    // headers are logged at INFO, then one ERROR, with no body record.
    return {name, std::move(path), "", false, 0, "Failed to read response body",
            {at_info("Response received - Status: 200"), at_info("Headers: "),
             at_error("Failed to read response body")}};
}

// The LogReader is created just before the request, so it sees only that request's records.
TEST_P(AnswerTest, ResultAndLogRecords) {
    const AnswerCase& c = GetParam();
    ApiClient client(server_->http_url());
    LogReader log;
    auto r = http_get(client, c.path, c.query, std::nullopt);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r->body : r.error().message);
    if (c.ok) {
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.result);
    } else {
        EXPECT_EQ(r.error().message, c.result);
        // Every failure here carries the code "GenericFailure", whatever the status.
        EXPECT_EQ(r.error().code, "GenericFailure");
    }
    std::vector<LogRecord> records;
    // Header and "Error : " records vary in content, so each is checked for INFO level (and
    // headers for a content-type entry), then cut down to its prefix before the list is compared.
    for (const LogRecord& rec : log.http_records()) {
        // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
        if (rec.message.rfind("Headers: ", 0) == 0) {
            EXPECT_EQ(rec.level, "INFO");
            EXPECT_THAT(rec.message, HasSubstr("\"content-type\": "));
            records.push_back({"INFO", "Headers: "});
        } else if (rec.message.rfind("Error : ", 0) == 0) {
            EXPECT_EQ(rec.level, "INFO");
            records.push_back({"INFO", "Error : "});
        } else {
            records.push_back(rec);
        }
    }
    EXPECT_EQ(records, c.records);
}

// Only 200 and 204 succeed; 201 is an error too. The 201 error text lists keys as {"a":"x","b":1},
// unlike the logged body's order. Empty or non-JSON error bodies give parse errors as the message.
// The limit 10485760 is 10 MiB: that size is read, one byte more is not, and an oversized error
// body logs only its status. Invalid UTF-8 comes back as EF BF BD, U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AnswerTest,
    ::testing::Values(
        AnswerCase{"ok_200", "/status/200", "body=%7B%22a%22%3A%22x%22%7D", true, 200, R"({"a":"x"})",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info(R"(Response body: {"a":"x"})")}},
        AnswerCase{"no_content_204", "/status/204", "", true, 204, "",
                   {at_info("Response received - Status: 204"), at_info("Headers: "),
                    at_info("Received 204 No Content response")}},
        AnswerCase{"created_201_is_an_error", "/status/201", "body=%7B%22b%22%3A1%2C%22a%22%3A%22x%22%7D",
                   false, 0, R"(Response error: {"a":"x","b":1})",
                   {at_info("Response received - Status: 201"), at_info("Headers: "),
                    at_info(R"(Response body: {"b":1,"a":"x"})"),
                    at_error(R"(Error Response body: {"b":1,"a":"x"})"), at_info("Error : ")}},
        AnswerCase{"server_error_empty_body", "/status/500", "", false, 0,
                   "EOF while parsing a value at line 1 column 0",
                   {at_error("Error response received - Status: 500"), at_error("Error Response body: ")}},
        AnswerCase{"not_found_plain_text", "/nowhere", "", false, 0, "expected value at line 1 column 1",
                   {at_error("Error response received - Status: 404"), at_error("Error Response body: Not Found")}},
        AnswerCase{"bad_request_json", "/status/400", "body=%7B%22message%22%3A%22bad%22%7D", false, 0,
                   R"(Response error: {"message":"bad"})",
                   {at_error("Error response received - Status: 400"),
                    at_error(R"(Error Response body: {"message":"bad"})"), at_info("Error : ")}},
        // Bodies up to 64 KiB are logged with the records before them, larger ones apart.
        AnswerCase{"body_last_logged_with_the_head", "/big/65535", "", true, 200, std::string(65535, 'a'),
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: " + std::string(65535, 'a'))}},
        AnswerCase{"body_first_logged_apart", "/big/65536", "", true, 200, std::string(65536, 'a'),
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: " + std::string(65536, 'a'))}},
        AnswerCase{"body_at_the_limit", "/big/10485760", "", true, 200, std::string(10485760, 'a'),
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: " + std::string(10485760, 'a'))}},
        AnswerCase{"body_over_the_limit", "/big/10485761", "", false, 0, "Failed to read response body",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_error("Failed to read response body")}},
        AnswerCase{"error_body_over_the_limit", "/big/10485761", "status=500", false, 0,
                   "response body larger than 10485760 bytes",
                   {at_error("Error response received - Status: 500")}},
        AnswerCase{"body_cut_short", "/raw/truncated", "", false, 0, "Failed to read response body",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_error("Failed to read response body")}},
        AnswerCase{"gzip_decoded", "/gzip", "", true, 200, R"({"enc":"gzip"})",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info(R"(Response body: {"enc":"gzip"})")}},
        AnswerCase{"brotli_decoded", "/br", "", true, 200, R"({"enc":"br"})",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info(R"(Response body: {"enc":"br"})")}},
        AnswerCase{"invalid_utf8_replaced", "/raw/badutf8", "", true, 200, "{\"a\":\"\xEF\xBF\xBD\"}",
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: {\"a\":\"\xEF\xBF\xBD\"}")}},
        AnswerCase{"gzip_whole", "/raw/coded/gzip-whole", "", true, 200, coded_json("gzip-whole"),
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: " + coded_json("gzip-whole"))}},
        AnswerCase{"gzip_then_brotli", "/raw/coded/gzip-then-br", "", true, 200, coded_json("gzip-then-br"),
                   {at_info("Response received - Status: 200"), at_info("Headers: "),
                    at_info("Response body: " + coded_json("gzip-then-br"))}},
        unreadable("gzip_without_its_trailer", "/raw/coded/gzip-no-trailer"),
        unreadable("gzip_cut_in_the_middle", "/raw/coded/gzip-cut"),
        unreadable("brotli_cut_in_the_middle", "/raw/coded/br-cut"),
        unreadable("bytes_after_the_gzip_stream", "/raw/coded/gzip-then-junk"),
        unreadable("unknown_coding", "/raw/coded/zstd")),
    [](const auto& info) { return std::string(info.param.name); });

// A one-field record with no secret field, used to read token bodies.
struct TokenRecord {
    std::string token;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {json::field<&TokenRecord::token>("token")};
        static constexpr json::RecordDesc desc{"TokenRecord", fields};
        return desc;
    }
};

// read_body on a good body, then on a 204's empty body (EOF at column 0), and on {} (missing field
// at column 2).
TEST_F(ExchangeTest, RecordsAreReadFromSuccessfulResponses) {
    ApiClient client(server_->http_url());
    auto good = http_get(client, "/status/200", status_query(R"({"token":"abc"})"), std::nullopt);
    ASSERT_TRUE(good.ok());
    auto record = json::read_body<TokenRecord>(good->body);
    ASSERT_TRUE(record.ok()) << record.error().message;
    EXPECT_EQ(record->token, "abc");

    const std::pair<std::string, std::string> failures[] = {
        {"/status/204", "Failed to read JSON: EOF while parsing a value at line 1 column 0"},
        {"/status/200?body=%7B%7D", "Failed to read JSON: missing field `token` at line 1 column 2"},
    };
    for (const auto& [target, text] : failures) {
        // Splits the path at '?'. When there is none, substr(0, npos) keeps the whole target and
        // the query is empty.
        const auto q = target.find('?');
        auto r = http_get(client, target.substr(0, q), q == std::string::npos ? "" : target.substr(q + 1),
                          std::nullopt);
        ASSERT_TRUE(r.ok()) << target;
        auto rec = json::read_body<TokenRecord>(r->body);
        ASSERT_FALSE(rec.ok()) << target;
        EXPECT_EQ(rec.error().message, text);
        EXPECT_EQ(rec.error().code, "GenericFailure");
    }
}

TEST_F(ExchangeTest, PostLogsItsBodyFirst) {
    ApiClient client(server_->http_url());
    LogReader log;
    // The first log record of a POST is its body, written before any answer record.
    auto r = http_post_json(client, "/status/204", R"({"symbol":"2330","qty":1})", "98");
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto records = log.http_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), at_info(R"(body_string={"symbol":"2330","qty":1})"));
}

TEST_F(ExchangeTest, GetLogsNothingBeforeSending) {
    ApiClient client(server_->http_url());
    LogReader log;
    // A GET's first record is already the answer's status line.
    ASSERT_TRUE(http_get(client, "/status/204", "", std::nullopt).ok());
    auto records = log.http_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), at_info("Response received - Status: 204"));
}

// The login body reaches the server unchanged, and the 200 body is returned unchanged. The error
// message, however, comes back masked. The log must hold none of the secrets, only the masked
// forms, the first "x-multi" value, and no set-cookie header at all.
TEST_F(ExchangeTest, SecretsAreMaskedInLogsButSentAndReturnedUnchanged) {
    ApiClient client(server_->http_url());
    LogReader log;
    const std::string login = R"({"nationalId":"A123456789","pin":"pw","ca":"MIIB"})";
    auto sent = http_post_json(client, "/echo", login, std::nullopt);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(parse_echo(sent->body).body, login);

    auto ok = http_get(client, "/status/200", status_query(R"({"token":"T0K3N","x":1})"), std::nullopt);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->body, R"({"token":"T0K3N","x":1})");

    auto bad = http_get(client, "/status/401", status_query(R"({"authToken":"AUTH","msg":"no"})"),
                        std::nullopt);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, R"(Response error: {"authToken":"***","msg":"no"})");

    auto cookie = http_get(client, "/cookie", "", std::nullopt);
    ASSERT_TRUE(cookie.ok());

    std::string all;
    for (const auto& rec : log.http_records()) all += rec.message + "\n";
    for (const char* secret : {"A123456789", "\"pw\"", "MIIB", "T0K3N", "AUTH", "SECRET"})
        EXPECT_THAT(all, Not(HasSubstr(secret))) << all;
    EXPECT_THAT(all, HasSubstr(R"(body_string={"nationalId":"***","pin":"***","ca":"***"})"));
    EXPECT_THAT(all, HasSubstr(R"(Response body: {"token":"***","x":1})"));
    EXPECT_THAT(all, HasSubstr(R"(Error Response body: {"authToken":"***","msg":"no"})"));
    EXPECT_THAT(all, HasSubstr(R"("x-multi": "first")"));
    EXPECT_THAT(all, Not(HasSubstr("set-cookie")));
}

// A local port that nothing listens on.
std::string closed_port_url() {
    // Port 0 lets the system pick a free loopback port. It is bound, read back with getsockname,
    // and closed without ever listening.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

TEST_F(ExchangeTest, ClosedPortIsARequestError) {
    // A refused connection logs exactly one ERROR record, the same as the returned message.
    ApiClient client(closed_port_url());
    LogReader log;
    auto r = http_get(client, "/echo", "", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, StartsWith("Request error: "));
    EXPECT_THAT(log.http_records(), ElementsAre(at_error(r.error().message)));
}

TEST_F(ExchangeTest, UnusableBaseUrlsAreRequestErrors) {
    // An empty base, the file and ftp schemes, and text that is no URL are each refused as request
    // errors.
    for (const char* base : {"", "file:///etc", "ftp://127.0.0.1", "not a url"}) {
        ApiClient client(base);
        auto r = http_get(client, "/passwd", "", std::nullopt);
        ASSERT_FALSE(r.ok()) << base;
        EXPECT_THAT(r.error().message, StartsWith("Request error: ")) << base;
    }
}

TEST_F(ExchangeTest, EnvironmentProxiesAreIgnored) {
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    // Points every proxy variable at loopback port 9. The variables are unset before the
    // assertions, so a failing ASSERT cannot leave them set for later tests.
    for (const char* n : names) setenv(n, "http://127.0.0.1:9", 1);
    ApiClient client(server_->http_url());
    auto r = http_get(client, "/echo", "", std::nullopt);
    for (const char* n : names) unsetenv(n);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(parse_echo(r->body).line, "GET /echo HTTP/1.1");
}

// --- Redirects --------------------------------------------------------------

TEST_F(ExchangeTest, SameOriginRedirectsFollowedUpToFive) {
    // /hops/N redirects down to /hops/0, whose echo is the answer. Five hops are followed; the
    // sixth fails with one ERROR record.
    ApiClient client(server_->http_url());
    auto five = http_get(client, "/hops/5", "", std::nullopt);
    ASSERT_TRUE(five.ok()) << five.error().message;
    EXPECT_EQ(parse_echo(five->body).line, "GET /hops/0 HTTP/1.1");

    LogReader log;
    auto six = http_get(client, "/hops/6", "", std::nullopt);
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error().message, "Request error: Maximum (5) redirects followed");
    EXPECT_THAT(log.http_records(), ElementsAre(at_error(six.error().message)));
}

TEST_F(ExchangeTest, PostStaysAPostAcrossRedirects) {
    ApiClient client(server_->http_url());
    client.token = "tok";
    // After two hops the request is still a POST, with its body and all its headers intact.
    auto r = http_post_json(client, "/hops/2", R"({"a":1})", "98");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Sent sent = parse_echo(r->body);
    EXPECT_EQ(sent.line, "POST /hops/0 HTTP/1.1");
    EXPECT_EQ(sent.body, R"({"a":1})");
    EXPECT_THAT(sent.headers, ElementsAre("Authorization: Bearer tok", "Account: 98", "SysCode: 4Z",
                                          "Content-Type: application/json"));
}

// Each case: the path, whether it is sent with http_post_once, and the expected error text. Every
// refusal logs the redirect's status, its headers, and then the error.
TEST_F(ExchangeTest, RefusedRedirectsSayWhy) {
    struct Case {
        std::string path;
        bool once;
        std::string text;
    };
    const Case cases[] = {
        {"/cross", false, "Redirect to another host refused: localhost:" + std::to_string(server_->http_port())},
        {"/moved", false, "Redirect without a Location"},
        {"/moved", true, "Redirect without a Location"},
        // Same origin, but a request that may change an order is not sent again.
        {"/hops/1", true, "Redirect not followed: the request is sent once only"},
    };
    for (const Case& c : cases) {
        ApiClient client(server_->http_url());
        client.token = "tok";
        LogReader log;
        bool sent = false;
        auto r = c.once ? http_post_once(client, c.path, "{}", std::nullopt, sent)
                        : http_get(client, c.path, "", std::nullopt);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error().message, c.text);
        std::vector<LogRecord> records = log.http_records();
        // The once-only POST logs its body first; dropping it makes all cases compare the same
        // three records.
        if (c.once) records.erase(records.begin());  // body_string=
        ASSERT_EQ(records.size(), 3u) << c.path;
        // /hops/1 answers 307; the other paths answer 302.
        EXPECT_EQ(records[0], at_info("Response received - Status: " + std::string(c.path == "/hops/1" ? "307" : "302")));
        EXPECT_THAT(records[1].message, StartsWith("Headers: "));
        EXPECT_EQ(records[2], at_error(c.text));
    }
}

// --- Transfers that stall, and connections that are not clean -----------------

TEST_F(ExchangeTest, ATransferThatMovesNothingEndsAfterTheIdleLimit) {
    struct Case {
        std::string path;
        bool ok;
        std::string text;  // the body when ok
    };
    const std::string timed_out = "Request error: timed out: nothing received for 700 ms";
    // With a 700 ms idle limit, trickle/15 sends 15 bytes over about 1.5 s; no gap reaches the
    // limit, so it succeeds. "stalled" sends a head and then stops, which fails as a body read
    // rather than a timeout.
    const Case cases[] = {
        {"/raw/silent", false, timed_out},
        {"/raw/interim", false, timed_out},  // interim answers are no progress
        {"/raw/stalled", false, "Failed to read response body"},
        {"/raw/trickle/15", true, std::string(15, 'a')},  // slow, but moving: 1.5 s in all
    };
    for (const Case& c : cases) {
        ApiClient client(server_->http_url());
        client.agent().set_idle_limit(std::chrono::milliseconds(700));
        LogReader log;
        const auto start = std::chrono::steady_clock::now();
        auto r = http_get(client, c.path, "", std::nullopt);
        // Each case must end well within 10 s whether it succeeds or not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
        ASSERT_EQ(r.ok(), c.ok) << c.path << ": " << (r.ok() ? r->body : r.error().message);
        EXPECT_EQ(c.ok ? r->body : r.error().message, c.text);
        if (!c.ok) {
            // The error is also the last log record.
            EXPECT_EQ(log.http_records().back(), at_error(c.text));
        }
    }
}

TEST_F(ExchangeTest, BytesPastTheAnswerAreNeverTheNextAnswer) {
    ApiClient client(server_->http_url());
    // /raw/smuggle sends extra bytes after its answer on the same connection.
    auto first = http_get(client, "/raw/smuggle", "", std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->body, "{}");
    usleep(200'000);  // the second answer is waiting on the connection
    // The next request must get its own echo, not the extra bytes.
    auto next = http_get(client, "/echo", "", std::nullopt);
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_THAT(next->body, StartsWith("GET /echo HTTP/1.1\r\n"));
}

TEST_F(ExchangeTest, APostSentOnceIsNeverResent) {
    ApiClient client(server_->http_url());
    // The GET leaves a kept connection, so any reuse by the POST would show.
    ASSERT_TRUE(http_get(client, "/echo", "", std::nullopt).ok());  // a kept connection
    const int before = drops();
    bool sent = false;
    auto r = http_post_once(client, "/raw/drop", R"({"pkcs7":"x"})", "98", sent);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, StartsWith("Request error: "));
    EXPECT_TRUE(sent);
    // The server closed the connection unanswered, and `sent` still reports the request as sent.
    EXPECT_EQ(drops(), before + 1);

    // Its connection was its own: the kept one still serves the others.
    const int opened = connections().first;
    ASSERT_TRUE(http_post_once(client, "/echo", "{}", std::nullopt, sent).ok());
    ASSERT_TRUE(http_get(client, "/echo", "", std::nullopt).ok());
    // Only the once-only POST opens a new connection (+1); the GET goes over the kept one.
    EXPECT_EQ(connections().first, opened + 1);
}

// Sockets the process holds open.
int open_sockets() {
    // Counts the process's descriptors whose link starts with "socket:". The error_code overloads
    // turn failures into a skipped entry or 0 instead of an exception.
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path(), link_ec).string().starts_with("socket:")) ++n;
    }
    return n;
}

TEST_F(ExchangeTest, PostsSentOnceNeverShareAConnection) {
    ApiClient client(server_->http_url());
    bool sent = false;
    // The first once-only POST runs before both baselines are taken.
    ASSERT_TRUE(http_post_once(client, "/echo", "{}", std::nullopt, sent).ok());
    const int opened = connections().first;
    const int sockets = open_sockets();
    for (int i = 0; i < 3; ++i) {
        auto r = http_post_once(client, "/echo", "{}", "98", sent);
        ASSERT_TRUE(r.ok()) << r.error().message;
    }
    // Each of the three posts opens its own connection.
    EXPECT_EQ(connections().first, opened + 3);
    EXPECT_EQ(open_sockets(), sockets);  // each closed after its answer

    // One lost after others went well is not sent again either.
    const int before = drops();
    auto r = http_post_once(client, "/raw/drop", R"({"pkcs7":"x"})", "98", sent);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(sent);
    EXPECT_EQ(drops(), before + 1);

    // Nor is one said to be sent when the broker is gone: what the posts
    // before it sent does not count for it.
    client.base_url = closed_port_url();
    // `sent` is preset to true, so only a write by the call can make it false.
    sent = true;
    ASSERT_FALSE(http_post_once(client, "/echo", "{}", std::nullopt, sent).ok());
    EXPECT_FALSE(sent);
}

TEST_F(ExchangeTest, APostThatCouldNotConnectWasNotSent) {
    ApiClient client(closed_port_url());
    // `sent` starts true to show the call clears it when no connection was made.
    bool sent = true;
    auto r = http_post_once(client, "/echo", "{}", std::nullopt, sent);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(sent);
}

// --- TLS ----------------------------------------------------------------------

TEST_F(ExchangeTest, TenRequestsOverTlsUseOneConnection) {
    ApiClient client(server_->https_url());
    // The test server's certificate is trusted only through this CA file.
    client.set_ca_file_for_testing(server_->ca_file());
    const int before = connections().second;
    for (int i = 0; i < 10; ++i) {
        auto r = http_get(client, "/echo", "", std::nullopt);
        ASSERT_TRUE(r.ok()) << r.error().message;
    }
    // Ten requests over TLS open a single new connection.
    EXPECT_EQ(connections().second, before + 1);
}

TEST_F(ExchangeTest, UntrustedServerCertificateIsARequestError) {
    ApiClient client(server_->https_url());
    // Without the CA file the server's certificate is not trusted, and the request fails before
    // anything is exchanged.
    auto r = http_get(client, "/echo", "", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message, StartsWith("Request error: "));
}

}  // namespace
}  // namespace tellsar::http
