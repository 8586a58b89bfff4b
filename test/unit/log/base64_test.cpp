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

}  // namespace
