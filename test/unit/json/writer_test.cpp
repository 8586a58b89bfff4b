// The one JSON writer: the exact number texts that request bodies carry, and
// compact objects member by member.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace tellsar::json {
namespace {

// Wraps `append_json_double` so each case compares one fresh string.
std::string double_text(double x) {
    std::string out;
    append_json_double(out, x);
    return out;
}

// Integral values keep a ".0". Large values switch to an exponent at 1e16: 9999999999999998 is
// still plain, while 1e16 is not. Small values stay plain down to 0.00001, but 0.0000099 becomes
// 9.9e-6. Infinities and NaN are written as null.
TEST(JsonDouble, LayoutAtEveryBoundary) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {580, "580.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {580.25, "580.25"},
        {-580.5, "-580.5"},
        {0.1, "0.1"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {-1e16, "-1e16"},
        {1.5e17, "1.5e17"},
        {1234567890123456.7, "1234567890123456.8"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {0.0000099, "9.9e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {inf, "null"},
        {-inf, "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

// Every finite double comes back from its text unchanged, and no text carries
// a "+" or an upper-case exponent.
TEST(JsonDouble, ReadsBackExactly) {
    // A fixed seed makes the 20000 random bit patterns the same on every run.
    std::mt19937_64 bits(20261213);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t b = bits();
        double x;
        static_assert(sizeof x == sizeof b);
        // Copying the 64 bits reinterprets them as a double, reaching subnormals, huge exponents
        // and every sign.
        std::memcpy(&x, &b, sizeof x);
        // Non-finite values are skipped, since they are written as null and cannot read back.
        if (!std::isfinite(x)) continue;
        const std::string text = double_text(x);
        ASSERT_EQ(text.find_first_of("+E"), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    }
}

TEST(JsonInteger, PlainDecimal) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"}, {1000, "1000"}, {-5, "-5"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
    };
    for (auto [v, text] : cases) {
        std::string out;
        append_json_integer(out, v);
        EXPECT_EQ(out, text);
    }
}

// Members come out in call order, unlike the compact value writer, which sorts. A nullopt string
// is written as null, while an empty string becomes "". The key is escaped like a value. The "/"
// and the multibyte bytes pass through unchanged.
TEST(ObjectWriter, MembersInOrderWithCommasOnly) {
    ObjectWriter w;
    w.open();
    w.string_member("s", "a\"b\\\t\x01/\xe4\xb8\xad");
    w.null_member("n");
    w.integer_member("i", -5);
    w.double_member("d", 580);
    w.bool_member("t", true);
    w.bool_member("f", false);
    w.string_or_null_member("o", std::nullopt);
    w.string_or_null_member("e", std::string());
    w.string_member("k\"ey", "");
    EXPECT_EQ(std::move(w).close(),
              "{\"s\":\"a\\\"b\\\\\\t\\u0001/\xe4\xb8\xad\",\"n\":null,\"i\":-5,\"d\":580.0,"
              "\"t\":true,\"f\":false,\"o\":null,\"e\":\"\",\"k\\\"ey\":\"\"}");
}

// Each byte escaped or not, alone and at every place of a text long enough to
// be scanned several bytes a step: an escape found wherever it falls.
TEST(ObjectWriter, EveryByteEscapedAtEveryPlace) {
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        std::string escaped(1, byte);
        if (c == '"' || c == '\\') {
            escaped = std::string("\\") + byte;
        } else if (c < 0x20) {
            constexpr std::string_view kNamed = "\b\t\n\f\r", kNames = "btnfr";
            char u[7];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            const size_t named = kNamed.find(byte);
            escaped = named != std::string_view::npos ? std::string("\\") + kNames[named] : std::string(u);
        }
        for (size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = byte;
            ObjectWriter w;
            w.open();
            w.string_member("k", text);
            const std::string want =
                "{\"k\":\"" + std::string(at, 'x') + escaped + std::string(18 - at, 'x') + "\"}";
            ASSERT_EQ(std::move(w).close(), want) << "byte " << c << " at " << at;
        }
    }
}

}  // namespace
}  // namespace tellsar::json
