#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"

namespace {

using tellsar::base64_append;
using tellsar::base64_encode;

// RFC 4648 vectors, and bytes with the high bit set.
const std::vector<std::pair<std::string, std::string>> kVectors = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="}, {std::string("\x00", 1), "AA=="},
};

TEST(Base64, WholeTexts) {
    for (const auto& [in, out] : kVectors) EXPECT_EQ(base64_encode(in), out) << in;
}

// A log line is encoded from its parts: every way of cutting a text into three
// parts (empty ones included) gives the encoding of the whole, after whatever
// the buffer held already.
TEST(Base64, PartsEncodeAsTheirJoinedText) {
    for (const auto& [in, out] : kVectors) {
        for (size_t a = 0; a <= in.size(); ++a) {
            for (size_t b = a; b <= in.size(); ++b) {
                std::string buf = "kept:";
                base64_append(buf, {std::string_view(in).substr(0, a), std::string_view(in).substr(a, b - a),
                                    std::string_view(in).substr(b)});
                EXPECT_EQ(buf, "kept:" + out) << in << " cut at " << a << ", " << b;
            }
        }
    }
}

// Bit by bit, as the alphabet is defined.
std::string reference(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, held = 0;
    for (unsigned char c : in) {
        bits = (bits << 8) | c;
        held += 8;
        while (held >= 6) out += kAlphabet[(bits >> (held -= 6)) & 63];
    }
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

// Texts long enough for the rounds of several bytes, of every length up to
// three rounds and more, with every byte value, whole and cut in two parts at
// each place.
TEST(Base64, LongTextsMatchTheEncodingBitByBit) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i * 167 + 13);
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t from : {size_t{0}, size_t{101}, size_t{215}}) {
            const std::string_view in = std::string_view(all).substr(from, length);
            EXPECT_EQ(base64_encode(in), reference(in)) << length << " from " << from;
            for (size_t cut = 0; cut <= length; ++cut) {
                std::string buf;
                base64_append(buf, {in.substr(0, cut), in.substr(cut)});
                ASSERT_EQ(buf, reference(in)) << length << " from " << from << " cut at " << cut;
            }
        }
    }
    EXPECT_EQ(base64_encode(all), reference(all));
}

}  // namespace
