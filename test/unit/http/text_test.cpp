// Body decoding, secret masking (in the log and in the errors), header record
// and query building.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http.h"
#include "http/text.h"
#include "http/value_search.h"
#include "json/writer.h"
#include "log_records.h"

namespace tellsar::http {
namespace {

// One repair case: `in` is the raw byte string handed to make_valid_utf8, and `out` is the exact
// bytes expected afterwards; `name` labels both the instantiated test and its printed parameter.
struct Utf8Case {
    const char* name;
    std::string in;
    std::string out;
};

// The replacement character as its three UTF-8 bytes. Expected outputs count the replacements a
// case must produce by concatenating R, so `R + R + R` means three separate replacements, not one.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Googletest calls PrintTo when it shows a failing parameter. Printing only the name keeps the
// invalid bytes of `in` and `out` out of the test output.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

// make_valid_utf8 rewrites its argument in place, so the parameter's input is copied into a local
// string first and the repaired copy is compared.
TEST_P(Utf8Test, ReplacesEachMaximalInvalidSubpart) {
    std::string text = GetParam().in;
    make_valid_utf8(text);
    EXPECT_EQ(text, GetParam().out);
}

// The cases follow the maximal-subpart rule of UTF-8 repair. A valid lead byte with some valid
// continuation bytes, cut short, becomes one replacement: truncated_three_byte_is_one has two
// bytes then 'x' and gives R then 'x'. A byte that cannot start or continue a sequence where it
// stands gets its own replacement, so the overlong, surrogate and above-maximum cases give one R
// per byte. valid_after_invalid checks that repair resumes at the next byte.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Utf8Test,
    ::testing::Values(
        Utf8Case{"ascii", "{\"a\":1}", "{\"a\":1}"},
        Utf8Case{"valid_multibyte", "\xE5\x8F\xB0 \xC3\xA9 \xF0\x9F\x98\x80", "\xE5\x8F\xB0 \xC3\xA9 \xF0\x9F\x98\x80"},
        Utf8Case{"lone_ff", "a\xFF" "b", "a" + R + "b"},
        Utf8Case{"truncated_two_byte_at_end", "a\xC3", "a" + R},
        Utf8Case{"truncated_three_byte_is_one", "\xE2\x82x", R + "x"},
        Utf8Case{"truncated_four_byte_is_one", "x\xF0\x9F\x98y", "x" + R + "y"},
        Utf8Case{"overlong_three_byte", "\xE0\x80\x80", R + R + R},
        Utf8Case{"overlong_two_byte", "\xC0\xAF", R + R},
        Utf8Case{"surrogate", "\xED\xA0\x80", R + R + R},
        Utf8Case{"above_max_code_point", "\xF4\x90\x80\x80", R + R + R + R},
        Utf8Case{"stray_continuation", "\x80\xBF", R + R},
        Utf8Case{"valid_after_invalid", "\xFF\xC3\xA9", R + "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// One key-masking case: `in` is a body and `out` is what mask_secrets must return for it with no
// record and no hidden values.
struct MaskCase {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

// The one-argument mask_secrets uses only the rules for secret key names; `out` is compared byte
// for byte, so whitespace and key order must be kept.
TEST_P(MaskTest, HidesSecretValuesOnly) { EXPECT_EQ(mask_secrets(GetParam().in), GetParam().out); }

// A body said to hold no secret is logged unmasked: it must be one that
// masking leaves as it is.
TEST_P(MaskTest, NoSecretsOnlyWhereMaskingChangesNothing) {
    // Any body that masking changes must be reported by has_secrets. Otherwise the body would be
    // judged secret-free and logged as it is, unmasked.
    if (GetParam().in != GetParam().out) {
        EXPECT_TRUE(has_secrets(GetParam().in));
    }
    // The converse direction: where has_secrets says nothing is secret, masking must leave the
    // text unchanged, because that text is what goes to the log.
    if (!has_secrets(GetParam().in)) {
        EXPECT_EQ(mask_secrets(GetParam().in), GetParam().in);
    }
}

// The log's line of a body: its heading and the masked body when there is
// something to hide, else nothing (the body then goes out as it is).
TEST_P(MaskTest, LineOnlyWhereThereIsSomethingToHide) {
    // masked_line with empty options returns nullopt when there is nothing to hide; otherwise it
    // returns the heading joined to the masked text.
    const auto line = masked_line("body=", GetParam().in, {});
    if (has_secrets(GetParam().in)) EXPECT_EQ(line, "body=" + GetParam().out);
    else EXPECT_EQ(line, std::nullopt);
}

// Only keys named exactly as a secret name are masked, and only in key position. So certNo, tokens
// and cat keep their values, as do the words inside note and the value "token". A secret key's
// value is replaced whole whatever its type: number, null, or an object whose nested "}" string
// must not end the skip early. In even_backslash_run, four backslashes are two escaped pairs, so
// the next quote closes the string. In odd_backslash_run, three backslashes escape the quote and
// `"pin":` stays inside k's value. A cut-off secret value gains a closing quote after ***; a
// cut-off ordinary one is left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Records, MaskTest,
    ::testing::Values(
        MaskCase{"login_body",
                 R"({"nationalId":"A123456789","pin":"pw","ca":"MIIB","certNo":"01AB"})",
                 R"({"nationalId":"***","pin":"***","ca":"***","certNo":"01AB"})"},
        MaskCase{"tokens", R"({"token":"t1","authToken":"t2","realtimeToken":"t3","pkcs7":"MII"})",
                 R"({"token":"***","authToken":"***","realtimeToken":"***","pkcs7":"***"})"},
        MaskCase{"nested_and_in_arrays", R"({"a":{"pin":"1"},"l":[{"token":"x"},{"k":2}]})",
                 R"({"a":{"pin":"***"},"l":[{"token":"***"},{"k":2}]})"},
        MaskCase{"whitespace_kept", "{ \"token\" :\n \"x y\" , \"b\": 1 }",
                 "{ \"token\" :\n \"***\" , \"b\": 1 }"},
        MaskCase{"non_string_values", R"({"pin":1234,"ca":{"a":[1,"}"]},"token":null,"b":true})",
                 R"({"pin":"***","ca":"***","token":"***","b":true})"},
        MaskCase{"escaped_key", R"({"\u0074oken":"x"})", R"({"\u0074oken":"***"})"},
        MaskCase{"key_text_inside_a_value", R"({"note":"say \"token\": here","tokens":"x","cat":"y"})",
                 R"({"note":"say \"token\": here","tokens":"x","cat":"y"})"},
        MaskCase{"secret_word_as_value", R"({"field":"token"})", R"({"field":"token"})"},
        MaskCase{"escaped_quote_in_secret", R"({"pin":"a\"b","c":1})", R"({"pin":"***","c":1})"},
        MaskCase{"even_backslash_run_ends_the_string", R"({"pin":"a\\\\","token":"b"})",
                 R"({"pin":"***","token":"***"})"},
        MaskCase{"odd_backslash_run_escapes_the_quote", R"({"k":"a\\\"pin\":","pin":"p"})",
                 R"({"k":"a\\\"pin\":","pin":"***"})"},
        MaskCase{"truncated_value", R"({"x":1,"token":"abc)", R"({"x":1,"token":"***")"},
        MaskCase{"truncated_after_a_backslash", R"({"x":"a\)", R"({"x":"a\)"},
        MaskCase{"truncated_secret_after_a_backslash", R"({"pin":"a\)", R"({"pin":"***")"},
        MaskCase{"long_value_with_escapes_far_in",
                 R"({"pkcs7":")" + std::string(3000, 'M') + R"(\"\\)" + std::string(900, 'I') +
                     R"(","note":")" + std::string(2000, 'n') + R"(\\","pin":"1"})",
                 R"({"pkcs7":"***","note":")" + std::string(2000, 'n') + R"(\\","pin":"***"})"},
        MaskCase{"truncated_after_colon", R"({"token": )", R"({"token": )"},
        MaskCase{"not_json", "Not Found", "Not Found"},
        MaskCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer record with one secret field whose key no other rule knows.
struct SessionAnswer {
    // The field is marked secret by its descriptor, not by its name. Only mask_secrets given this
    // descriptor can know to hide it.
    std::string sessionKey;
    std::optional<std::string> note;
    static const json::RecordDesc& json_desc() {
        // The order of this array is the record's positional array form. sessionKey comes first,
        // which is why AnswerMaskTest expects the first array element to be hidden.
        static constexpr json::FieldDesc fields[] = {
            json::field<&SessionAnswer::sessionKey>("sessionKey").as_secret(),
            json::field<&SessionAnswer::note>("note"),
        };
        // The fields array and the descriptor are function-local statics. Every call therefore
        // returns the same descriptor, and its address can be passed to mask_secrets and
        // handle_response.
        static constexpr json::RecordDesc desc{"SessionAnswer", fields};
        return desc;
    }
};

// One national-ID case: `id` is the customer's ID handed to the masking calls, `in` is a body, and
// `out` is that body with every occurrence of the ID hidden.
struct IdCase {
    const char* name;
    std::string id;
    std::string in;
    std::string out;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class NationalIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(NationalIdTest, HidesEveryStringAndWordHoldingIt) {
    const IdCase& c = GetParam();
    // The ID goes in as the third argument. These cases check the ID rule on its own, with no
    // record descriptor involved.
    EXPECT_EQ(mask_secrets(c.in, "", c.id), c.out);
    // has_secrets given the ID must be true exactly where masking changes the body, so its answer
    // is compared with `in != out` instead of a fixed value.
    EXPECT_EQ(has_secrets(c.in, c.id), c.in != c.out);
    // The options hold no record and the ID. The line must appear only for bodies the ID changes,
    // and then show the masked body after the heading.
    const auto line = masked_line("body=", c.in, {nullptr, c.id});
    if (c.in != c.out) EXPECT_EQ(line, "body=" + c.out);
    else EXPECT_EQ(line, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, NationalIdTest,
    ::testing::Values(
        IdCase{"field_of_an_answer", "A123456789", R"({"custId":"A123456789","name":"Demo"})",
               R"({"custId":"***","name":"Demo"})"},
        IdCase{"deep_and_repeated", "A123456789",
               R"({"l":[{"custId":"A123456789","d":[{"custId":"A123456789"}]}],"n":"A1234567"})",
               R"({"l":[{"custId":"***","d":[{"custId":"***"}]}],"n":"A1234567"})"},
        IdCase{"inside_a_longer_text", "A123456789", R"({"note":"for A123456789 only","k":1})",
               R"({"note":"***","k":1})"},
        IdCase{"spelled_with_escapes", "A123456789", R"({"custId":"A123456789","x":""A""})",
               R"({"custId":"***","x":""A""})"},
        IdCase{"as_a_key", "A123456789", R"({"A123456789":{"a":1}})", R"({"***":{"a":1}})"},
        IdCase{"array_form", "A123456789", R"(["9800","A123456789",3])", R"(["9800","***",3])"},
        IdCase{"a_number", "123456789", R"({"custId":123456789,"n":12345678,"s":"123456789"})",
               R"({"custId":"***","n":12345678,"s":"***"})"},
        IdCase{"in_text_that_is_not_json", "A123456789", "No customer A123456789.", R"(No customer "***")"},
        IdCase{"at_both_ends_of_the_text", "A123456789", "A123456789 A123456789", R"("***" "***")"},
        IdCase{"after_many_of_its_first_letter", "A123456789",
               R"({"s":"AAAAAAAAAAAAAAAAAAAAAAA12345678AA123456789A"})", R"({"s":"***"})"},
        IdCase{"a_text_shorter_than_it", "A123456789", "A12345678", "A12345678"},
        IdCase{"truncated_string", "A123456789", R"({"custId":"A123456789)", R"({"custId":"***")"},
        IdCase{"beside_secret_keys", "A123456789", R"({"nationalId":"A123456789","pin":"p","id":"A123456789"})",
               R"({"nationalId":"***","pin":"***","id":"***"})"},
        IdCase{"with_json_escapes_in_it", "A\"1", R"({"custId":"A\"1","x":"A\""})", R"({"custId":"***","x":"A\""})"},
        // A string of escaped quotes (JSON text in a string) holds the ID
        // plain, spelled with \u, or not at all; an escaped backslash before
        // \u or \/ is JSON text in a string escaping it once more.
        IdCase{"in_text_in_a_string", "A123456789", R"({"d":"{\"idno\":\"A123456789\"}","e":"{\"idno\":\"{{idno}}\"}"})",
               R"({"d":"***","e":"{\"idno\":\"{{idno}}\"}"})"},
        IdCase{"spelled_with_u_among_escaped_quotes", "A123456789", R"({"d":"{\"idno\":\"\u0041123456789\"}"})",
               R"({"d":"***"})"},
        IdCase{"an_escaped_backslash_before_u", "A123456789", R"({"d":"\"\\u0041123456789\""})",
               R"({"d":"***"})"},
        IdCase{"a_slash_spelled_escaped", "A/1", R"({"d":"\"A\/1\"","e":"\"A\\/1\""})",
               R"({"d":"***","e":"***"})"},
        IdCase{"a_line_break_spelled_escaped", "A\n1", R"({"d":"\"A\n1\""})", R"({"d":"***"})"},
        IdCase{"another_customer", "A123456789", R"({"custId":"B987654321"})", R"({"custId":"B987654321"})"},
        IdCase{"no_id_yet", "", R"({"custId":"A123456789"})", R"({"custId":"A123456789"})"}),
    [](const auto& info) { return std::string(info.param.name); });

class AnswerMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AnswerMaskTest, HidesTheRecordsSecretFieldsInBothForms) {
    // Passing the record descriptor adds positional masking of the array form and
    // descriptor-driven masking of the object form, on top of the key rules.
    EXPECT_EQ(mask_secrets(GetParam().in, &SessionAnswer::json_desc()), GetParam().out);
}

// In array form, the element at the secret field's position is replaced whole, even when it is an
// object or a number, and empty brackets are left alone. Key rules still apply inside later
// elements. In object form, an escaped key matches once unescaped, but a key differing only in
// case does not. A byte order mark and whitespace are skipped before the form is decided and kept
// in the output. A bare string or non-JSON text is neither form, so it is left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerMaskTest,
    ::testing::Values(
        MaskCase{"array_form", R"(["S1","n"])", R"(["***","n"])"},
        MaskCase{"array_form_spaced", " [\n \"S1\" ,\t\"n\" ] ", " [\n \"***\" ,\t\"n\" ] "},
        MaskCase{"array_form_any_value", R"([{"a":["S1"]},"n"])", R"(["***","n"])"},
        MaskCase{"array_form_number", R"([12345,null])", R"(["***",null])"},
        MaskCase{"array_form_keys_inside_still_masked", R"(["S1",{"pin":"1"}])", R"(["***",{"pin":"***"}])"},
        MaskCase{"array_form_truncated", R"(["S1)", R"(["***")"},
        MaskCase{"array_form_empty", "[]", "[]"},
        MaskCase{"object_form", R"({"note":"n","sessionKey":"S1"})", R"({"note":"n","sessionKey":"***"})"},
        MaskCase{"object_form_escaped_key", R"({"session\u004bey" : "S1"})", R"({"session\u004bey" : "***"})"},
        MaskCase{"object_form_other_case", R"({"SessionKey":"x"})", R"({"SessionKey":"x"})"},
        MaskCase{"array_form_after_a_byte_order_mark", "\xEF\xBB\xBF[\"S1\",\"n\"]",
                 "\xEF\xBB\xBF[\"***\",\"n\"]"},
        MaskCase{"object_form_after_a_byte_order_mark", "\xEF\xBB\xBF {\"sessionKey\":\"S1\"}",
                 "\xEF\xBB\xBF {\"sessionKey\":\"***\"}"},
        MaskCase{"not_the_record", R"("S1")", R"("S1")"},
        MaskCase{"not_json", "Not Found", "Not Found"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record field under one of the secret keys is secret without being marked:
// its place in the array form is hidden too.
struct TokenAnswer {
    // realtimeToken carries no as_secret mark. Because its name is a secret key, the test below
    // expects its array position to be hidden anyway.
    std::string realtimeToken;
    std::string note;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&TokenAnswer::realtimeToken>("realtimeToken"),
            json::field<&TokenAnswer::note>("note"),
        };
        static constexpr json::RecordDesc desc{"TokenAnswer", fields};
        return desc;
    }
};

TEST(AnswerMask, FieldsUnderSecretKeysAreSecretInTheArrayForm) {
    // Array form: the value at realtimeToken's position is hidden with no key in the text at all.
    EXPECT_EQ(mask_secrets(R"(["T1","n"])", &TokenAnswer::json_desc()), R"(["***","n"])");
    EXPECT_EQ(mask_secrets(R"({"note":"n","realtimeToken":"T1"})", &TokenAnswer::json_desc()),
              R"({"note":"n","realtimeToken":"***"})");
}

// What the log and the error show of an answer to a call whose record has a
// secret field, a customer being logged in.
struct ShownCase {
    // One answer to a call whose record is SessionAnswer, handled for a customer whose ID is
    // known; `logged` must be among the HTTP layer's log messages.
    const char* name;
    long status;
    std::string body;
    std::vector<std::string> logged;  // records among the layer's
    std::string error;                // the call's error; empty: a success
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class ShownTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTest, RecordsAndErrorHideWhatTheLogHides) {
    const ShownCase& c = GetParam();
    // The reader is made before handle_response, so only records written by this call are read
    // back.
    tellsar::testing::LogReader log;
    Outcome outcome;
    outcome.received = true;
    outcome.status = c.status;
    outcome.body = c.body;
    // The answer is handled as a SessionAnswer call with the ID. The result's error message is
    // compared, with an empty string standing for success.
    auto r = handle_response(std::move(outcome), {&SessionAnswer::json_desc(), "A123456789"});
    EXPECT_EQ(r.ok() ? std::string() : r.error().message, c.error);
    std::vector<std::string> messages;
    std::string all;
    for (const auto& rec : log.http_records()) {
        messages.push_back(rec.message);
        all += rec.message + "\n";
    }
    // Each expected message must appear; other records may be logged too, so presence is checked
    // instead of the full list.
    for (const auto& m : c.logged) EXPECT_THAT(messages, ::testing::Contains(m));
    // The ID, the session key of the answers, and the token of the 401 case must appear nowhere in
    // the log or in any expected error text.
    for (const char* secret : {"A123456789", "S1", "T0K"}) {
        EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr(secret)));
        EXPECT_THAT(c.error, ::testing::Not(::testing::HasSubstr(secret)));
    }
}

// A 400 body that is not the record and holds nothing secret is logged and reported as sent. In
// the 401 case, the "Error :" record and the error are built from the parsed body: keys come out
// in another order (custId first), yet they are still masked. A 201 carrying the record is
// reported as an error, and its body is masked in both records. The byte order mark stays in the
// logged body ahead of the masked array.
INSTANTIATE_TEST_SUITE_P(
    Answers, ShownTest,
    ::testing::Values(
        ShownCase{"error_body_is_not_the_record", 400, R"(["Invalid account","E123"])",
                  {R"(Error Response body: ["Invalid account","E123"])"},
                  R"(Response error: ["Invalid account","E123"])"},
        ShownCase{"error_body_secrets_and_national_id", 401, R"({"token":"T0K","msg":"no","custId":"A123456789"})",
                  {R"(Error Response body: {"token":"***","msg":"no","custId":"***"})",
                   R"(Error : Object {"custId": String("***"), "msg": String("no"), "token": String("***")})"},
                  R"(Response error: {"custId":"***","msg":"no","token":"***"})"},
        ShownCase{"refused_record", 201, R"(["S1","n"])",
                  {R"(Response body: ["***","n"])", R"(Error Response body: ["***","n"])"},
                  R"(Response error: ["***","n"])"},
        ShownCase{"record_after_a_byte_order_mark", 200, "\xEF\xBB\xBF[\"S1\",\"A123456789\"]",
                  {"Response body: \xEF\xBB\xBF[\"***\",\"***\"]"}, ""},
        ShownCase{"record_with_national_id", 200, R"({"note":"A123456789","sessionKey":"S1"})",
                  {R"(Response body: {"note":"***","sessionKey":"***"})"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A string of many escapes is still read once: masking searches each byte of a
// text a few times at most (each way of masking makes a few passes), never
// once per escape, wherever the escapes sit.
struct ScanCase {
    // A long text built to stress the scan, named for the place its escapes sit.
    const char* name;
    std::string text;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Concatenates `n` copies of `piece`; reserving the full size first avoids repeated reallocation
// for the long test inputs.
std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, SearchesEachByteAFewTimes) {
    const std::string& text = GetParam().text;
    // Extra hidden values for the third call. The one with a quote has a JSON spelling different
    // from its plain one, so those searches run too.
    const std::string also[] = {"88e4b1a4c7b3bb3b3f5a1d1c6a0f2e9d", "pa\"ss"};
    // string_scan_bytes is read as a running count: the bytes one masking call scanned are its
    // value after the call minus its value before.
    const auto searched = [](auto&& mask) {
        const std::size_t before = string_scan_bytes();
        mask();
        return string_scan_bytes() - before;
    };
    // Key masking and the ID check may each scan twice the text's length. masked_line, with a
    // record, the ID and the extra values, may scan six times.
    EXPECT_LE(searched([&] { (void)mask_secrets(text); }), 2 * text.size());
    EXPECT_LE(searched([&] { (void)has_secrets(text, "A123456789"); }), 2 * text.size());
    EXPECT_LE(searched([&] { (void)masked_line("", text, {&SessionAnswer::json_desc(), "A123456789", also}); }),
              6 * text.size());
}

constexpr std::size_t kEscapes = 10000;

// The escapes sit in a plain value, a key, a secret key's value, the array form, and a string
// never closed. Each can start its own scan path, and each path is held to the same bound.
INSTANTIATE_TEST_SUITE_P(
    LongStrings, ScanTest,
    ::testing::Values(
        ScanCase{"u_escapes_in_a_value", R"({"note":")" + repeated(R"(\u00e9)", kEscapes) + R"("})"},
        ScanCase{"escaped_quotes_in_a_value", R"({"d":")" + repeated(R"(\"a)", kEscapes) + R"("})"},
        ScanCase{"u_escapes_in_a_key", R"({")" + repeated(R"(\u00e9)", kEscapes) + R"(":1})"},
        ScanCase{"u_escapes_under_a_secret_key", R"({"pin":")" + repeated(R"(\u00e9)", kEscapes) + R"("})"},
        ScanCase{"u_escapes_in_the_array_form", R"([")" + repeated(R"(\u00e9)", kEscapes) + R"(","n"])"},
        ScanCase{"escapes_in_a_string_not_closed", R"({"note":")" + repeated(R"(\n\\)", kEscapes)}),
    [](const auto& info) { return std::string(info.param.name); });

// The search for hidden values reads each byte of a text a few times at most,
// however value and text repeat themselves: a long value that nearly matches
// at every byte, or one that overlaps itself from string to string.
struct SearchCase {
    // One search case: `value` is the one extra hidden value, and `text` is the body searched for
    // it.
    const char* name;
    std::string value;
    std::string text;
    bool hidden;  // whether the text holds the value
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class ValueSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ValueSearchTest, ReadsEachByteAFewTimes) {
    const SearchCase& c = GetParam();
    // The value is given only as an extra hidden value, with no record and an empty ID, so only
    // the value search runs.
    const std::vector<std::string> also{c.value};
    const std::size_t before = value_search_bytes();
    const auto line = masked_line("", c.text, {nullptr, "", also});
    // value_search_bytes is a running count, read before and after like string_scan_bytes above.
    const std::size_t searched = value_search_bytes() - before;
    EXPECT_EQ(line.has_value(), c.hidden);
    if (line) {
        // Where the value is found, no copy of it may survive in the line.
        EXPECT_EQ(line->find(c.value), std::string::npos);
    }
    // The bound grows with text plus value. For near_misses_bare that is 16 × 400,000 = 6.4
    // million byte reads.
    EXPECT_LE(searched, 16 * (c.text.size() + c.value.size()));
}

// In near_misses_bare the value is 99,999 'a' then 'b', and the text is 300,000 'a'. A search
// restarting at each byte would compare up to 100,000 bytes at each of about 200,000 starts.
constexpr std::size_t kLongValue = 100'000;

INSTANTIATE_TEST_SUITE_P(
    LongValues, ValueSearchTest,
    ::testing::Values(
        SearchCase{"near_misses_bare", repeated("a", kLongValue - 1) + "b", repeated("a", 3 * kLongValue), false},
        SearchCase{"near_misses_in_a_string_with_u_escapes", repeated("a", kLongValue - 1) + "b",
                   R"({"m":"\u0061)" + repeated("a", 3 * kLongValue) + R"("})", false},
        SearchCase{"near_misses_under_u_escapes", repeated("\xC3\xA4", kLongValue / 2 - 1) + "b",
                   R"({"m":")" + repeated(R"(\u00e4)", 3 * kLongValue) + R"("})", false},
        // Each string holds the start of an occurrence that runs on past it.
        SearchCase{"overlapping_itself_across_strings", repeated(R"(a",")", kLongValue / 4),
                   "[" + repeated(R"("a",)", kLongValue) + R"("a"])", true},
        SearchCase{"found_at_every_byte", repeated("a", kLongValue),
                   R"(["x",")" + repeated("a", 2 * kLongValue) + R"(",")" + repeated("a", 2 * kLongValue) + R"("])",
                   true},
        // Read as the log's reader reads it: escapes undone outside strings,
        // and again in what that gives, each layer a few reads of each byte
        // however few escapes it undoes.
        SearchCase{"near_misses_under_u_escapes_of_ascii_outside_strings", repeated("a", kLongValue - 1) + "b",
                   repeated(R"(\u0061)", 3 * kLongValue) + "b", true},
        SearchCase{"an_escape_undone_at_each_layer", "A123456789",
                   R"(\u005c)" + repeated("u005c", kLongValue) + R"( \u005cu0041123456789)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The values of a login under way are hidden as the national ID is, and also
// as a JSON string spells them: a gateway that echoes the request inside its
// message escapes them once more. An empty value hides nothing.
struct HiddenCase {
    // A body and the values of a login under way; `out` equal to `in` means nothing may be hidden
    // and no line written.
    const char* name;
    std::vector<std::string> values;
    std::string in;
    std::string out;
};

void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

class HiddenValuesTest : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenValuesTest, HiddenWhereverTheyAppear) {
    const HiddenCase& c = GetParam();
    // No record and an empty ID, so only the listed values decide what is hidden.
    const auto line = masked_line("body=", c.in, {nullptr, "", c.values});
    if (c.in != c.out) EXPECT_EQ(line, "body=" + c.out);
    else EXPECT_EQ(line, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HiddenValuesTest,
    ::testing::Values(
        HiddenCase{"each_of_several", {"A123456789", "88e4aa"}, R"({"m":"for A123456789","n":"pin 88e4aa","k":"x"})",
                   R"({"m":"***","n":"***","k":"x"})"},
        HiddenCase{"echoed_request_in_a_message", {"A123456789"},
                   R"({"message":"rejected: {\"nationalId\":\"A123456789\"}"})", R"({"message":"***"})"},
        HiddenCase{"a_quote_escaped_twice", {"p\"w\\9"}, R"({"m":"{\"password\":\"p\\\"w\\\\9\"}"})",
                   R"({"m":"***"})"},
        HiddenCase{"a_quote_in_text_that_is_not_json", {"p\"w9"}, "bad p\"w9 here", R"(bad "***" here)"},
        HiddenCase{"spelled_with_u", {"w\xC3\xB6rd"}, R"({"m":"w\u00f6rd"})", R"({"m":"***"})"},
        // As a JSON writer that keeps to ASCII spells them, outside a string
        // that can be read too.
        HiddenCase{"spelled_with_u_in_text_that_is_not_json", {"w\xC3\xB6rd-1"}, R"(bad w\u00f6rd-1 here)",
                   R"(bad "***" here)"},
        HiddenCase{"spelled_with_upper_case_u_in_a_string_not_closed", {"w\xC3\xB6rd-1"}, R"({"m":"w\u00F6rd-1)",
                   R"({"m":"***")"},
        HiddenCase{"spelled_with_u_in_an_echoed_body", {"w\xC3\xB6rd-1"},
                   R"({"m":"rejected: {\"password\":\"w\\u00f6rd-1\"}"})", R"({"m":"***"})"},
        HiddenCase{"spelled_with_a_surrogate_pair", {"\xF0\x9F\x94\x91-key"}, R"(bad \ud83d\udd11-key)",
                   R"(bad "***")"},
        // A value is hidden whole: from a string's opening quote on, and to the
        // end of the word it runs on into past a string's end.
        HiddenCase{"beginning_at_a_strings_opening_quote", {"\"ab12"}, R"({"m":"ab12 and more"})", R"({"m":"***"})"},
        HiddenCase{"running_on_past_a_string", {"pa\",\"n\":\"ss"}, R"({"m":"pa","n":"ss","k":1})",
                   R"({"m":"***"","k":1})"},
        HiddenCase{"running_on_past_a_secret_keys_value", {"2\",\"m\":\"3"}, R"({"pin":"12","m":"34","k":1})",
                   R"({"pin":"***"","k":1})"},
        HiddenCase{"in_a_secret_keys_name", {"oken"}, R"({"token":"t1","k":1})", R"({"***","k":1})"},
        HiddenCase{"empty_hides_nothing", {"", ""}, R"({"m":"x"})", R"({"m":"x"})"},
        // As a reader of the log reads a text: every escape undone, of any
        // case, wherever it stands (a text/plain body, a body cut inside a
        // string, a bare word), and again in what that gives.
        HiddenCase{"u_escapes_in_mixed_case_in_text_that_is_not_json", {"P\xC3\xA4ssw\xC3\xB6rd-1"},
                   R"(rejected: P\u00e4ssw\u00F6rd-1)", R"(rejected: "***")"},
        HiddenCase{"u_escapes_of_ascii_letters_as_a_bare_word", {"A123456789"}, R"(no \u0041\u0031\u00323456789 here)",
                   R"(no "***" here)"},
        HiddenCase{"lower_case_u_escapes_in_a_body_cut_inside_a_string", {"P\xC3\xA4ssw\xC3\xB6rd-1"},
                   R"({"m":"bad \u0050\u00e4ssw\u00f6rd-1 and)", R"({"m":"***")"},
        HiddenCase{"upper_case_u_escapes_in_a_body_cut_inside_a_string", {"P\xC3\xA4ssw\xC3\xB6rd-1"},
                   R"({"m":"bad \u0050\u00E4ssw\u00F6rd-1 and)", R"({"m":"***")"},
        HiddenCase{"a_surrogate_pair_in_mixed_case", {"\xF0\x9F\x94\x91-key"}, R"(bad \uD83D\udd11-key)",
                   R"(bad "***")"},
        HiddenCase{"every_json_escape_outside_a_string", {"a/b\"c\\d\te"}, R"(bad a\/b\"c\\d\te.)", R"(bad "***")"},
        HiddenCase{"escaped_twice_in_a_string_not_closed", {"A123456789"}, R"({"m":"{\"id\":\"\\u0041123456789)",
                   R"({"m":"***")"},
        HiddenCase{"a_quote_escaped_three_times", {"pa\"ss-3"},
                   R"({"m":"{\"b\":\"{\\\"p\\\":\\\"pa\\\\\\\"ss-3\\\"}\"}"})", R"({"m":"***"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each way the log writes a text that holds a hidden value: the header
// record (octets outside printable ASCII as \xHH), a JSON string (request and
// answer bodies, the thrown text) and the debugging notation (the "Error :"
// record, a reader's message: \u{1}, \0). The value is hidden in each.
struct SpelledCase {
    // A hidden value that each of the log's writers spells differently.
    const char* name;
    std::string value;
};

void PrintTo(const SpelledCase& c, std::ostream* os) { *os << c.name; }

class SpelledTest : public ::testing::TestWithParam<SpelledCase> {};

TEST_P(SpelledTest, HiddenInEveryFormTheLogWrites) {
    const std::string& value = GetParam().value;
    // The value is embedded in surrounding words, so each writer must hide a value that is part of
    // a longer text.
    const std::string text = "was " + value + " here";
    std::string body = R"({"m":)";
    // The JSON form is produced by the same append_json_string writer the log uses, not written
    // out by hand, so the test follows that writer's escaping.
    json::append_json_string(body, text);
    body += '}';
    // Each entry pairs a writer's output with the exact line masked_line must return for it; the
    // writer's name labels any failure.
    const struct {
        const char* writer;
        std::string written;
        std::string hidden;
    } forms[] = {
        {"header record", header_map_for_log({{"x-echo", text}}), R"({"x-echo": "***"})"},
        {"JSON string", body, R"({"m":"***"})"},
        {"debugging notation", json::to_debug_string(json::Value(text)), R"(String("***"))"},
    };
    const std::vector<std::string> also{value};
    for (const auto& f : forms) {
        EXPECT_EQ(masked_line("", f.written, {nullptr, "", also}), f.hidden) << f.writer;
        // The same spelling rules must hold when the value is given as the national ID instead of
        // as an extra value.
        EXPECT_EQ(masked_line("", f.written, {nullptr, value}), f.hidden) << f.writer << ", as the national ID";
    }
}

// The cases cover a non-ASCII value, a four-byte character, a control byte, a NUL, DEL, and a
// value with a quote, a backslash and a tab. The nul value is built with an explicit length of 6,
// because the const char* constructor would stop at the embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Values, SpelledTest,
    ::testing::Values(SpelledCase{"not_ascii", "p\xC3\xA4ssw\xC3\xB6rd-1"},
                      SpelledCase{"four_byte_character", "\xF0\x9F\x94\x91-key-2"},
                      SpelledCase{"control_character", "pa\x01ss-3"},
                      SpelledCase{"nul", std::string("nul\0-4", 6)},
                      SpelledCase{"delete", "pa\x7Fss-5"},
                      SpelledCase{"quote_backslash_and_tab", "q\"b\\t\t-6"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused redirect names the host the answer pointed to, lower-cased, or the
// whole Location when it does not parse: its record and its error hide the
// values there as well.
TEST(RefusedRedirect, HidesTheValuesItNames) {
    // The password holds non-ASCII letters. The refusals below name it in a host name and inside a
    // Location that does not parse.
    const std::vector<std::string> also{"P\xC3\xA4ssw\xC3\xB6rd-1"};
    // The second refusal names the ID lower-cased and still expects it hidden. The third keeps
    // "http:" and hides the word after it. The fourth holds nothing hidden and is shown unchanged.
    const struct {
        std::string refusal;
        std::string shown;
    } cases[] = {
        {"Redirect to another host refused: p\xC3\xA4ssw\xC3\xB6rd-1.example",
         R"(Redirect to another host refused: "***")"},
        {"Redirect to another host refused: a123456789.example", R"(Redirect to another host refused: "***")"},
        {"Redirect to another host refused: http://P\xC3\xA4ssw\xC3\xB6rd-1\x01/",
         R"(Redirect to another host refused: http:"***")"},
        {"Redirect to another host refused: elsewhere.example", "Redirect to another host refused: elsewhere.example"},
    };
    for (const auto& c : cases) {
        // A new reader for each case starts at the log's current end, so records from earlier
        // cases are not counted.
        tellsar::testing::LogReader log;
        Outcome outcome;
        outcome.received = true;
        outcome.status = 302;
        outcome.refused_redirect = c.refusal;
        // No record; the ID and the password are both hidden values for this answer.
        const auto r = handle_response(std::move(outcome), {nullptr, "A123456789", also});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.shown);
        // The ERROR record must carry exactly the text of the returned error, so the log and the
        // caller see the same masking.
        EXPECT_THAT(log.http_records(), ::testing::Contains(tellsar::testing::LogRecord{"ERROR", c.shown}));
    }
}

// The headers of an answer as the log records them: a name (which the log
// writes lower-cased) holding a value as the log writes names hides it; a
// value holds it as written, whatever escapes of a broker's it carries.
struct HeaderCase {
    const char* name;
    HeaderList headers;  // as the agent hands them over: names lower-cased
    // The expected text of the INFO record after "Headers: ".
    std::string record;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderRecordTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRecordTest, HidesTheValuesAsTheLogWritesThem) {
    // The quote gives the password a JSON-escaped spelling, so the name and value cases can test
    // that spelling.
    const std::vector<std::string> also{"P\xC3\xA4ss\"w\xC3\xB6rd-1"};
    tellsar::testing::LogReader log;
    Outcome outcome;
    outcome.received = true;
    outcome.status = 200;
    outcome.headers = GetParam().headers;
    // An empty object body lets the answer succeed, so the headers record is written on the
    // success path.
    outcome.body = "{}";
    ASSERT_TRUE(handle_response(std::move(outcome), {nullptr, "A123456789", also}).ok());
    EXPECT_THAT(log.http_records(),
                ::testing::Contains(tellsar::testing::LogRecord{"INFO", "Headers: " + GetParam().record}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HeaderRecordTest,
    ::testing::Values(
        // A value in another case than its own is no hidden value, but in a name.
        HeaderCase{"the_password_as_a_name",
                   {{"p\xC3\xA4ss\"w\xC3\xB6rd-1", "x"}, {"x-echo", "p\xC3\xA4ss\"w\xC3\xB6rd-1"}},
                   R"({"***": "x", "x-echo": "p\xc3\xa4ss\"w\xc3\xb6rd-1"})"},
        HeaderCase{"the_national_id_in_a_name", {{"x-a123456789-id", "x"}}, R"({"***": "x"})"},
        HeaderCase{"the_password_json_escaped_in_a_name", {{"x-p\xC3\xA4ss\\\"w\xC3\xB6rd-1", "x"}},
                   R"({"***": "x"})"},
        HeaderCase{"the_password_json_escaped_in_a_value", {{"x-echo", "bad P\xC3\xA4ss\\\"w\xC3\xB6rd-1"}},
                   R"({"x-echo": "***"})"},
        HeaderCase{"the_password_with_u_escapes_in_a_value", {{"x-echo", "P\\u00e4ss\\\"w\\u00F6rd-1"}},
                   R"({"x-echo": "***"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NationalId, HiddenInTheRequestBodyOnceLoggedIn) {
    tellsar::testing::LogReader log;
    // An empty base address makes the post fail. The test asserts only that failure and the body
    // record logged before it.
    ApiClient client("");  // nothing is sent: the body is logged before
    // The client carries the ID, so the logged request body must hide it under a key that is not a
    // secret name.
    client.national_id = "A123456789";
    EXPECT_FALSE(http_post_json(client, "/api/x", R"({"custId":"A123456789","n":1})", std::nullopt).ok());
    EXPECT_THAT(log.http_records(), ::testing::Contains(tellsar::testing::LogRecord{
                                        "INFO", R"(body_string={"custId":"***","n":1})"}));
}

// sessionKey here is neither marked secret nor a secret key name, so this descriptor gives no
// position to hide.
struct PlainAnswer {
    std::string sessionKey;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {json::field<&PlainAnswer::sessionKey>("sessionKey")};
        static constexpr json::RecordDesc desc{"PlainAnswer", fields};
        return desc;
    }
};

TEST(AnswerMask, WithoutARecordOrSecretFieldsOnlyKeysCount) {
    // The loop runs the same checks with a null descriptor and with PlainAnswer. With no secret
    // fields, no array position is hidden and sessionKey stays visible, but token inside the array
    // is still masked by its key.
    for (const json::RecordDesc* record : {static_cast<const json::RecordDesc*>(nullptr), &PlainAnswer::json_desc()}) {
        EXPECT_EQ(mask_secrets(R"(["S1",{"token":"t"}])", record), R"(["S1",{"token":"***"}])");
        EXPECT_EQ(mask_secrets(R"({"sessionKey":"S1"})", record), R"({"sessionKey":"S1"})");
    }
}

TEST(HeaderRecord, FirstValueOfEachNameWithoutCookies) {
    // Set-cookie is left out, only the first x-multi value is kept, and the odd value's quote and
    // backslash are escaped with its control byte as \x01. An empty list gives "{}".
    const HeaderList headers = {{"content-type", "application/json"},
                                {"set-cookie", "session=SECRET"},
                                {"x-multi", "first"},
                                {"x-multi", "second"},
                                {"x-odd", "a\"b\\c\x01"}};
    EXPECT_EQ(header_map_for_log(headers),
              R"({"content-type": "application/json", "x-multi": "first", "x-odd": "a\"b\\c\x01"})");
    EXPECT_EQ(header_map_for_log({}), "{}");
}

// Key-value pairs appended in order, and the exact query string they must produce.
struct QueryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string query;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, AppendsEncodedPairs) {
    // Starting from an empty string, append_query puts "&" only between pairs, as several_pairs
    // shows.
    std::string query;
    for (const auto& [k, v] : GetParam().pairs) append_query(query, k, v);
    EXPECT_EQ(query, GetParam().query);
}

// Letters, digits and "-._~" stay as they are, and so do "/" and ":". "&", "=", "#", "?", "+",
// "%", space, CR and LF become upper-case percent escapes, so a value cannot add pairs, a fragment
// or a header line. Each UTF-8 byte is escaped on its own.
INSTANTIATE_TEST_SUITE_P(
    Values, QueryTest,
    ::testing::Values(
        QueryCase{"date", {{"date", "2024-05-01"}}, "date=2024-05-01"},
        QueryCase{"empty_value", {{"symbol", ""}}, "symbol="},
        QueryCase{"several_pairs", {{"symbol", "2330"}, {"from", "2024/05/01"}, {"t", "09:30"}},
                  "symbol=2330&from=2024/05/01&t=09:30"},
        QueryCase{"unreserved_kept", {{"k", "aZ09-._~"}}, "k=aZ09-._~"},
        QueryCase{"cannot_add_pairs_or_fragments", {{"symbol", "2330&account=X#y"}},
                  "symbol=2330%26account%3DX%23y"},
        QueryCase{"cannot_break_the_request_line", {{"s", "a b\r\nHost: x"}},
                  "s=a%20b%0D%0AHost:%20x"},
        QueryCase{"plus_percent_question", {{"s", "+%?"}}, "s=%2B%25%3F"},
        QueryCase{"utf8_bytes", {{"name", "\xE5\x8F\xB0"}}, "name=%E5%8F%B0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tellsar::http
