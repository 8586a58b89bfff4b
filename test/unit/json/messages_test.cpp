// Every message of the reader with its position, beyond the reference table:
// the generic value reader, the record forms, the two position rules,
// repeated keys, the nesting budget and deep values under unknown keys.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

// One input text and the exact outcome text expected for it.
struct TextCase {
    std::string input;
    std::string expected;
};

// Joins `n` copies of `s` into one string, reserving the space once; `n` = 0 gives an empty
// string.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The column is the byte where the fault was found. In `[1 2]` that is the `2` at column 4; at the
// end of the text it is the last byte, so `[1` ends at column 2. Bad UTF-8 inside a string,
// surrogate escapes without a partner and raw control bytes are each refused with their own
// message.
TEST(Messages, SyntaxOfAnyValue) {
    const std::vector<TextCase> cases = {
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"[1e99999999999]", "number out of range at line 1 column 13"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"[falsy]", "expected ident at line 1 column 6"},
        {"[nulL]", "expected ident at line 1 column 5"},
        {"]", "expected value at line 1 column 1"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"'a'", "expected value at line 1 column 1"},
        {"\"\\a\"", "invalid escape at line 1 column 3"},
        {"\"\\u00g0\"", "invalid escape at line 1 column 6"},
        {"\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // a surrogate in UTF-8
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // above U+10FFFF
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"\\udfff\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"[] ]", "trailing characters at line 1 column 4"},
        {"\"a\"\"b\"", "trailing characters at line 1 column 4"},
    };
    // The input is streamed with each failure, so a failing case can be told apart in the output.
    for (const auto& c : cases) EXPECT_EQ(value_outcome(c.input), c.expected) << c.input;
}

// Line from 1, column = bytes of that line read so far (0 after a line feed).
TEST(Messages, PositionCountsLinesAndBytes) {
    const std::vector<TextCase> cases = {
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"\r\n", "EOF while parsing a value at line 2 column 0"},
        {"\r\r\r", "EOF while parsing a value at line 1 column 3"},
        {"{\r\n\"token\":\r\n 5}", "invalid type: integer `5`, expected a string at line 3 column 2"},
        {"  \n\t x", "expected value at line 2 column 3"},
        {"{\"\xc3\xa9\":1,\"token\":7}", "invalid type: integer `7`, expected a string at line 1 column 17"},
        {"{\"token\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"token\":\"t\"}\n\n  x", "trailing characters at line 3 column 3"},
        {"{\"token\":\"\\n\"} x", "trailing characters at line 1 column 16"},
        {"{\"x\":[1,\n2,\n3\n", "EOF while parsing a list at line 4 column 0"},
        {"{\n\"x\": 1\n}", "missing field `token` at line 3 column 1"},
    };
    // These run through a record so that type errors, as well as syntax errors, show their
    // positions.
    for (const auto& c : cases) EXPECT_EQ(read_outcome<LoginFirstStepResponse>(c.input), c.expected) << c.input;
}

// A body read as a stream counts the byte that ended a value as read; a text
// read whole from memory does not. Every other position is the same.
TEST(Messages, PositionRulesDifferOnlyWhereAByteWasLookedAt) {
    // `consumed` is the column under `Positions::Consumed`, and `looked_at` is the column under
    // `Positions::LookedAt`.
    struct Case {
        std::string input;
        std::string message;
        size_t consumed;
        size_t looked_at;
    };
    // In the first case the `5` sits at column 26 and the `}` that ended it at column 27. A value
    // closed by its own last byte, such as `true` or `[]`, gives the same column under both rules.
    const std::vector<Case> cases = {
        {"{\"filledRecords\":[{\"fee\":5}]}", "invalid type: integer `5`, expected a string", 26, 27},
        {"{\"filledRecords\":[[]]}", "invalid length 0, expected struct Row with 2 elements", 20, 20},
        {"{\"filledRecords\":[null]}", "invalid type: null, expected struct Row", 22, 22},
        {"{\"filledRecords\":[{\"fee\":[]}]}", "invalid type: sequence, expected a string", 25, 26},
        {"{\"filledRecords\":{}}", "invalid type: map, expected a sequence", 17, 18},
        {"{\"filledRecords\":[{\"fee\":-1.5e3}]}", "invalid type: floating point `-1500`, expected a string", 31,
         32},
        {"{\"filledRecords\":[{\"fee\":12 }]}", "invalid type: integer `12`, expected a string", 27, 28},
        {"{\"filledRecords\":[{\"fee\":true}]}", "invalid type: boolean `true`, expected a string", 29, 29},
        // Known at the exponent's digit that overflows, before the next byte.
        {"{\"filledRecords\":[{\"fee\":1e99999999999}]}", "number out of range", 37, 37},
        {"{\"filledRecords\":[{\"fee\":\"a\",\"fee\" : \"b\"}]}", "duplicate field `fee`", 35, 36},
        {"{\"filledRecords\":[{\"fee\" \"x\"}]}", "expected `:`", 26, 26},
        {"{\"filledRecords\":[{},]}", "trailing comma", 22, 22},
        {"12", "invalid type: integer `12`, expected struct Statement", 2, 2},
        {"{\"filledRecords\":[]} x", "trailing characters", 22, 22},
    };
    // Builds the full expected text for each rule from the shared message.
    for (const auto& c : cases) {
        const std::string consumed = c.message + " at line 1 column " + std::to_string(c.consumed);
        const std::string looked = c.message + " at line 1 column " + std::to_string(c.looked_at);
        // Each case is read twice, once under each rule, and checked against the matching
        // position.
        EXPECT_EQ(read_outcome<Statement>(c.input, Positions::Consumed), consumed) << c.input;
        EXPECT_EQ(read_outcome<Statement>(c.input, Positions::LookedAt), looked) << c.input;
    }
    // An integer out of range, and a refusal that carries no position of its
    // own: both point past the number under the streamed rule.
    const std::string big = "{\"orderNo\":\"1\",\"qty\":2147483648}";
    // 2147483648 is one more than the largest `int32_t`. Its last digit is at column 31, and the
    // `}` that the looked-at rule also counts is at column 32.
    EXPECT_EQ(read_outcome<Fill>(big), "invalid value: integer `2147483648`, expected i32 at line 1 column 31");
    EXPECT_EQ(read_outcome<Fill>(big, Positions::LookedAt),
              "invalid value: integer `2147483648`, expected i32 at line 1 column 32");
    // The `5` is at column 9. The message from `read_price_code` has no position, so the record
    // reader supplies it.
    EXPECT_EQ(read_outcome<Priced>("{\"code\":5}"), "Invalid price type number: 5 at line 1 column 9");
    EXPECT_EQ(read_outcome<Priced>("{\"code\":5}", Positions::LookedAt),
              "Invalid price type number: 5 at line 1 column 10");
    // A string ends at its closing quote, column 11, so no further byte is looked at and the
    // looked-at rule gives 11 as well.
    EXPECT_EQ(read_outcome<Priced>("{\"code\":\"X\"}", Positions::LookedAt),
              "Invalid price type: \"X\" at line 1 column 11");
}

// Errors from each kind of field in `FillReport`, and from the `Side` reader in both its string
// and map forms. A missing field is reported at the record's closing brace: column 26 in
// `{"account":"a","side":"S"}`.
TEST(Messages, FieldKindsAndHooks) {
    const std::vector<TextCase> report = {
        {"{\"avg\":\"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 10"},
        {"{\"avg\":true}", "invalid type: boolean `true`, expected f64 at line 1 column 11"},
        {"{\"avg\":1e309}", "number out of range at line 1 column 12"},
        {"{\"done\":\"true\"}", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
        {"{\"notes\":\"x\"}", "invalid type: string \"x\", expected a sequence at line 1 column 12"},
        {"{\"notes\":[1]}", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {"{\"notes\":[null]}", "invalid type: null, expected a string at line 1 column 14"},
        {"{\"window\":\"x\"}", "invalid type: string \"x\", expected struct TimeRange at line 1 column 13"},
        {"{\"fills\":[null]}", "invalid type: null, expected struct Fill at line 1 column 14"},
        {"{\"fills\":[{\"orderNo\":\"1\",\"price\":\"5\"}]}",
         "invalid type: string \"5\", expected f64 at line 1 column 36"},
        {"{\"account\":\"a\",\"side\":\"X\"}", "unknown variant `X`, expected `B` or `S` at line 1 column 25"},
        {"{\"account\":\"a\",\"side\":null}", "invalid type: null, expected variant identifier at line 1 column 26"},
        {"{\"account\":\"a\",\"side\":{\"S\":1}}", "invalid type: integer `1`, expected unit at line 1 column 28"},
        {"{\"account\":\"a\",\"side\":{\"Q\":null}}", "unknown variant `Q`, expected `B` or `S` at line 1 column 26"},
        {"{\"account\":\"a\",\"side\":\"S\",\"notes\":[]}", "OK"},
        {"{\"account\":\"a\",\"side\":{\"B\":null},\"notes\":[]}", "OK"},
        {"{\"account\":\"a\",\"side\":\"S\"}", "missing field `notes` at line 1 column 26"},
        {"{\"side\":\"S\",\"notes\":[]}", "missing field `account` at line 1 column 23"},
    };
    // Every case reads as a `FillReport` under the default streamed rule.
    for (const auto& c : report) EXPECT_EQ(read_outcome<FillReport>(c.input), c.expected) << c.input;
}

// A record may be written as a list of its field values in table order. Once every field is
// filled, a further element is refused: in `["a",null,"b"]` the third element fails as trailing
// characters at its opening quote, column 11.
TEST(Messages, ArrayForm) {
    const std::vector<TextCase> two = {
        {"[null,\"x\"]", "OK"},
        {"[ \"a\" ,\n \"b\" ]", "OK"},
        {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
        {"[\"a\",", "EOF while parsing a value at line 1 column 5"},
        {"[\"a\"", "EOF while parsing a list at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[\"a\",null", "EOF while parsing a list at line 1 column 9"},
        {"[\"a\",null,]", "trailing comma at line 1 column 11"},
        {"[\"a\",null,", "trailing characters at line 1 column 10"},
        {"[\"a\",null,\"b\"]", "trailing characters at line 1 column 11"},
        {"[\"a\"\n\n]", "invalid length 1, expected struct SimulationOrderOutput with 2 elements at line 3 column 1"},
    };
    // Each case reads a `SimulationOrderOutput`, whose array form has exactly two elements.
    for (const auto& c : two) EXPECT_EQ(read_outcome<SimulationOrderOutput>(c.input), c.expected) << c.input;

    // Both forms mix at every level; "with 8 elements" counts every field.
    auto r = read_record<FillReport>(
        "[\"A1\",\"k\",\"B\",true,1.5,[\"09:00\",\"13:30\"],[[\"N1\",null,12345,null],"
        "{\"orderNo\":\"N2\",\"buySell\":{\"S\":null},\"price\":1}],[\"x\",\"y\"]]");
    // The first fill is an array-form `Fill`, and the second is an object with `buySell` in the
    // map form. `window` is an array-form `TimeRange`, and the top record is itself an array.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->account, "A1");
    EXPECT_EQ(r->kind, "k");
    EXPECT_EQ(r->side, Side::Buy);
    EXPECT_EQ(r->done, true);
    EXPECT_EQ(r->avg, 1.5);
    ASSERT_TRUE(r->window);
    EXPECT_EQ(r->window->closeTime, "13:30");
    ASSERT_TRUE(r->fills);
    ASSERT_EQ(r->fills->size(), 2u);
    EXPECT_EQ((*r->fills)[0].orderNo, "N1");
    EXPECT_FALSE((*r->fills)[0].buySell);
    // Traced through `read_scaled`: 12345 / 100 = 123.45, which rounds to 123 and gives 1.23.
    EXPECT_DOUBLE_EQ((*r->fills)[0].price, 1.23);
    EXPECT_FALSE((*r->fills)[0].qty);
    EXPECT_EQ((*r->fills)[1].buySell, Side::Sell);
    EXPECT_EQ(r->notes, (std::vector<std::string>{"x", "y"}));
    // The length error points at the closing bracket, column 15, after three of the eight
    // elements.
    EXPECT_EQ(read_outcome<FillReport>("[\"A1\",null,\"B\"]"),
              "invalid length 3, expected struct FillReport with 8 elements at line 1 column 15");
    // The inner `["N1"]` closes at column 37 with one of `Fill`'s four elements, so the nested
    // record fails first.
    EXPECT_EQ(read_outcome<FillReport>("[\"A1\",null,\"B\",null,null,null,[[\"N1\"]],[]]"),
              "invalid length 1, expected struct Fill with 4 elements at line 1 column 37");
}

// A repeated known key is refused at the closing quote of its second copy, column 29 here, even
// when the first copy was `null`.
TEST(Messages, RepeatedKeyFailsEvenAfterNull) {
    EXPECT_EQ(read_outcome<SimulationOrderOutput>("{\"requestNo\":null,\"requestNo\":\"x\"}"),
              "duplicate field `requestNo` at line 1 column 29");
    EXPECT_EQ(read_outcome<FillReport>("{\"window\":null,\"window\":{}}"),
              "duplicate field `window` at line 1 column 23");
    EXPECT_EQ(read_outcome<FillReport>("{\"fills\":null,\"fills\":[]}"), "duplicate field `fills` at line 1 column 21");
    EXPECT_EQ(read_outcome<FillReport>("{\"fills\":[{\"buySell\":null,\"buySell\":\"B\"}]}"),
              "duplicate field `buySell` at line 1 column 35");
    // The key compared is the decoded one.
    EXPECT_EQ(read_outcome<LoginFirstStepResponse>("{\"token\":\"a\",\"to\\u006ben\":\"b\"}"),
              "duplicate field `token` at line 1 column 25");
    // Unknown keys may repeat, and a key differing in case is unknown.
    auto r = read_record<LoginFirstStepResponse>("{\"x\":1,\"x\":[2],\"Token\":\"a\",\"TOKEN\":1,\"token\":\"b\"}");
    // "x" repeats and "TOKEN" holds a number, yet both are skipped as unknown keys, so only the
    // last key fills `token`.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->token, "b");
    // The escape decodes to the key `token`, so the value fills the field.
    auto escaped = read_record<LoginFirstStepResponse>("{\"\\u0074oken\":\"e\"}");
    ASSERT_TRUE(escaped) << escaped.error().text();
    EXPECT_EQ(escaped->token, "e");
}

// Each bracket of an object or list takes one level. `{"a":` is 5 bytes long, so the 128th object
// opens at 127 × 5 + 1 = 636; in `[{"a":` pairs, the 128th level is the `{` of the 64th pair, at
// column 380.
TEST(Messages, NestingBudgetAllows127Levels) {
    // Any value: 127 open arrays or objects read, the 128th refused at its bracket.
    EXPECT_EQ(value_outcome(repeat("[", 127) + repeat("]", 127)), "OK");
    EXPECT_EQ(value_outcome(repeat("[", 128) + repeat("]", 128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(value_outcome(repeat("{\"a\":", 127) + "1" + repeat("}", 127)), "OK");
    EXPECT_EQ(value_outcome(repeat("{\"a\":", 128) + "1" + repeat("}", 128)),
              "recursion limit exceeded at line 1 column 636");
    EXPECT_EQ(value_outcome(repeat("[{\"a\":", 64) + "1" + repeat("}]", 64)),
              "recursion limit exceeded at line 1 column 380");

    // Records and lists in turn, each bracket one level.
    EXPECT_EQ(read_outcome<Tree>(repeat("[", 127) + "null" + repeat("]", 127)), "OK");
    // 126 brackets with an empty list at the bottom stay within the budget.
    EXPECT_EQ(read_outcome<Tree>(repeat("[", 126) + repeat("]", 126)), "OK");
    EXPECT_EQ(read_outcome<Tree>(repeat("[", 128) + repeat("]", 128)), "recursion limit exceeded at line 1 column 128");
    // Each `{"kids":[` is 9 bytes and two levels, so the 128th level is the 64th `[`, at 63 × 9 +
    // 9 = 576. The next case uses 63 pairs plus `{}`, which makes 127 levels and reads.
    EXPECT_EQ(read_outcome<Tree>(repeat("{\"kids\":[", 64) + repeat("]}", 64)),
              "recursion limit exceeded at line 1 column 576");
    EXPECT_EQ(read_outcome<Tree>(repeat("{\"kids\":[", 63) + "{}" + repeat("]}", 63)), "OK");

    // The budget is given back on the way out: siblings do not add up.
    const std::string deep = "[[" + repeat("[", 120) + repeat("]", 120) + "]]";
    // Each `deep` is 122 levels deep and there are three of them. They read only because every
    // level is given back when its bracket closes.
    const std::string siblings = "[" + deep + "," + deep + "," + deep + "]";
    EXPECT_EQ(value_outcome(siblings), "OK");

    // The enum readers' map forms take the same budget through the reader.
    Reader r("{}");
    for (int i = 0; i < 127; ++i) ASSERT_TRUE(r.enter()) << i;
    auto refused = r.enter();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 1");
    r.leave();
    EXPECT_TRUE(r.enter());
}

// Runs fn on a thread with a small stack: a recursive skipper would overflow it.
template <class Fn>
void on_small_stack(Fn fn) {
    // Gives the thread a 1 MiB stack. The 3,000,000-level inputs below would need far more than
    // that if each level were a recursive call.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t t;
    // A lambda with no captures converts to the plain function pointer that `pthread_create`
    // takes. It calls `fn` through the pointer passed to it.
    auto trampoline = [](void* p) -> void* {
        (*static_cast<Fn*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, trampoline, &fn), 0);
    // Joining before returning keeps `fn` and everything it captures alive while the thread runs.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// Values under unknown keys are skipped without the nesting budget, far deeper than 127 levels.
// The outcomes are stored during the thread and compared only after it has been joined.
TEST(Messages, DeepValuesUnderUnknownKeysAreSkippedWithoutRecursion) {
    const size_t depth = 3'000'000;
    const std::string deep_arrays = repeat("[", depth) + repeat("]", depth);
    const std::string deep_mixed = repeat("{\"a\":[", depth / 2) + "\"x\"" + repeat("]}", depth / 2);
    std::string outcomes[5];
    on_small_stack([&] {
        outcomes[0] = read_outcome<LoginFirstStepResponse>("{\"x\":" + deep_arrays + ",\"token\":\"t\"}");
        outcomes[1] = read_outcome<LoginFirstStepResponse>("{\"token\":\"t\",\"x\":" + deep_mixed + "}");
        outcomes[2] = read_outcome<LoginFirstStepResponse>("{\"x\":" + repeat("[", depth));
        outcomes[3] = read_outcome<LoginFirstStepResponse>("{\"x\":" + repeat("[", depth) + "}");
        // The same depth under a known list field is refused at level 128.
        outcomes[4] = read_outcome<Tree>("{\"kids\":" + deep_arrays + "}");
    });
    EXPECT_EQ(outcomes[0], "OK");
    EXPECT_EQ(outcomes[1], "OK");
    // `{"x":` is 5 bytes, so the last of `depth` brackets is at column 5 + depth, where the text
    // ends.
    EXPECT_EQ(outcomes[2], "EOF while parsing a list at line 1 column " + std::to_string(5 + depth));
    // The `}` follows the last bracket at column 6 + depth, where a value was expected.
    EXPECT_EQ(outcomes[3], "expected value at line 1 column " + std::to_string(6 + depth));
    // The record's `{` is level 1 and the list bracket at column 9 is level 2, so level 128 is the
    // bracket at column 9 + 126 = 135.
    EXPECT_EQ(outcomes[4], "recursion limit exceeded at line 1 column 135");
}

// Skipped values are still checked for syntax. Numbers in them are not converted and surrogate
// escapes in them are not paired, but a surrogate in a key or a known field fails, because those
// strings are decoded.
TEST(Messages, SkippedValuesMustBeWellFormed) {
    const std::vector<TextCase> cases = {
        {"{\"x\":[1,{\"a\":tru}],\"token\":\"t\"}", "expected ident at line 1 column 17"},
        {"{\"x\":{\"a\" 1},\"token\":\"t\"}", "expected `:` at line 1 column 11"},
        {"{\"x\":{\"a\":1,},\"token\":\"t\"}", "trailing comma at line 1 column 13"},
        {"{\"x\":[1,],\"token\":\"t\"}", "trailing comma at line 1 column 9"},
        {"{\"x\":[1}", "expected `,` or `]` at line 1 column 8"},
        {"{\"x\":{\"a\":1]", "expected `,` or `}` at line 1 column 12"},
        {"{\"x\":{1:2}}", "key must be a string at line 1 column 7"},
        {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
        {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
        {"{\"x\":\"\\udc0g\"}", "invalid escape at line 1 column 12"},
        {"{\"x\":\"\\ud8\"}", "invalid escape at line 1 column 11"},
        {"{\"x\":\"\\ud800", "EOF while parsing a string at line 1 column 12"},
        // Four hexadecimal digits make a well-formed escape, surrogate or not;
        // only strings that are decoded must pair their surrogates.
        {"{\"x\":\"\\udc00\",\"token\":\"t\"}", "OK"},
        {"{\"x\":[\"\\ud800\"],\"token\":\"t\"}", "OK"},
        {"{\"x\":{\"\\udfff\":\"\\ud800\\ud800\\u0041\"},\"token\":\"t\"}", "OK"},
        {"{\"x\":\"\\ud800\",\"token\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 30"},
        {"{\"\\ud800\":1,\"token\":\"t\"}", "unexpected end of hex escape at line 1 column 9"},
        {"{\"x\":-}", "invalid number at line 1 column 7"},
        {"{\"x\":[}", "expected value at line 1 column 7"},
        {"{\"x\":{", "EOF while parsing an object at line 1 column 6"},
        {"{\"x\":{\"a\"", "EOF while parsing an object at line 1 column 9"},
        {"{\"x\":1e999999,\"token\":\"t\"}", "OK"},  // never converted
    };
    for (const auto& c : cases) EXPECT_EQ(read_outcome<LoginFirstStepResponse>(c.input), c.expected) << c.input;
}

// A list of records takes both forms per element. Its errors carry positions like those of a
// single record, and a map where the list belongs is reported at column 0.
TEST(Messages, RecordListsAndInStreamReads) {
    auto list = read_record_list<LoginFirstStepResponse>(" [{\"token\":\"a\"}, [\"b\"]] \n");
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].token, "b");
    auto empty = read_record_list<LoginFirstStepResponse>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto map = read_record_list<LoginFirstStepResponse>("{}");
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
    auto trailing = read_record_list<LoginFirstStepResponse>("[] []");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 4");
    auto bad = read_record_list<LoginFirstStepResponse>("[{\"token\":\"a\"},{}]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "missing field `token` at line 1 column 17");

    // Records one after another in one text, as a caller's own loop reads them.
    Reader r("{\"token\":\"a\"} [\"b\"] 7");
    // `read_record_in` reads one record and leaves the reader after it, so successive calls go
    // through the text in order. The `7` at column 21 fails as the third record.
    LoginFirstStepResponse a, b, c;
    ASSERT_TRUE(read_record_in(r, a));
    ASSERT_TRUE(read_record_in(r, b));
    EXPECT_EQ(a.token, "a");
    EXPECT_EQ(b.token, "b");
    auto third = read_record_in(r, c);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().text(),
              "invalid type: integer `7`, expected struct LoginFirstStepResponse at line 1 column 21");
}

// A long list is sized from its first element; what that guess leaves unused
// is given back, and lists of any length read the same.
TEST(Messages, ListsOfAnyLengthReadAlike) {
    // Sizes on both sides of 16, plus a long list, check that every length gives the same elements
    // in order.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 5000u}) {
        std::string text = "[";
        for (size_t i = 0; i < n; ++i) {
            if (i) text += ',';
            // The first element is the longest, so the guess is short...
            text += i == 0 ? "[\"first-element-is-long\"]" : "[\"" + std::to_string(i) + "\"]";
        }
        text += "]";
        auto r = read_record_list<LoginFirstStepResponse>(text);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->size(), n);
        if (n > 1) {
            EXPECT_EQ(r->back().token, std::to_string(n - 1));
        }
        // Whatever the first element's size suggested, the list keeps no more than twice its
        // length, or 16, of capacity.
        EXPECT_LE(r->capacity(), std::max<size_t>(2 * n, 16));
    }
    // ...or the shortest, so it is long and then trimmed.
    std::string text = "[[\"\"]";
    // Forty elements of about 200 bytes follow a nearly empty first one. The capacity may still be
    // at most 82, which is twice the 41 elements.
    for (int i = 0; i < 40; ++i) text += ",[\"" + std::string(200, 'x') + "\"]";
    text += "]";
    auto r = read_record_list<LoginFirstStepResponse>(text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->size(), 41u);
    EXPECT_LE(r->capacity(), 82u);
}

}  // namespace
}  // namespace tellsar::json::testing
