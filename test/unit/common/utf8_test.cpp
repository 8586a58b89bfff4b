// The one UTF-8 decoder: the edges of each sequence length, what it takes of
// an ill-formed part, and the UTF-16 units made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace tellsar::utf8 {
namespace {

// One decoder input with what it should give: whether the first sequence is well formed, how many
// bytes it takes (the whole sequence, or the ill-formed part it skips), and the code point, which
// is compared only when `valid` is true.
struct DecodeCase {
    const char* name;
    std::string in;
    bool valid;
    std::size_t length;
    std::uint32_t code_point;  // when valid
};

// Lets the parameterized test print a case by its name instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Decodes only at offset 0, then checks the two whole-text helpers against the same expectation.
// Every case is either wholly valid or ill-formed from its first byte, so the whole-text answers
// follow from the first sequence alone.
TEST_P(DecodeTest, TakesTheSequenceOrTheMaximalIllFormedPart) {
    const DecodeCase& c = GetParam();
    // The decoder works on unsigned bytes, so the lead bytes 0x80 to 0xFF compare as large values
    // rather than negative ones.
    const auto* s = reinterpret_cast<const unsigned char*>(c.in.data());
    const Sequence q = decode(s, c.in.size(), 0);
    EXPECT_EQ(q.valid, c.valid);
    EXPECT_EQ(q.length, c.length);
    if (c.valid) {
        EXPECT_EQ(q.code_point, c.code_point);
    }
    // Each text here is wholly valid or has its first sequence ill-formed.
    EXPECT_EQ(is_valid(c.in), c.valid);
    // A valid case's valid prefix is its whole size: "only_the_first_sequence" is "\xC3\xA9a", so
    // 3. An ill-formed first sequence gives 0.
    EXPECT_EQ(valid_prefix(c.in), c.valid ? c.in.size() : 0);
}

// The lengths of the ill-formed cases count the maximal ill-formed part. "\xE2\x82" cut short
// takes 2. "\xF0\x9F" "a\x80" takes 2 because 'a' is no continuation byte. "\xE0\x9F\xBF" takes
// only 1 because 0x9F is outside what may follow 0xE0, and likewise 0xA0 after 0xED.
INSTANTIATE_TEST_SUITE_P(
    Edges, DecodeTest,
    ::testing::Values(
        DecodeCase{"nul", std::string(1, '\0'), true, 1, 0},
        DecodeCase{"last_one_octet", "\x7F", true, 1, 0x7F},
        DecodeCase{"first_two_octets", "\xC2\x80", true, 2, 0x80},
        DecodeCase{"last_two_octets", "\xDF\xBF", true, 2, 0x7FF},
        DecodeCase{"first_three_octets", "\xE0\xA0\x80", true, 3, 0x800},
        DecodeCase{"before_the_surrogates", "\xED\x9F\xBF", true, 3, 0xD7FF},
        DecodeCase{"after_the_surrogates", "\xEE\x80\x80", true, 3, 0xE000},
        DecodeCase{"last_three_octets", "\xEF\xBF\xBF", true, 3, 0xFFFF},
        DecodeCase{"first_four_octets", "\xF0\x90\x80\x80", true, 4, 0x10000},
        DecodeCase{"last_code_point", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
        DecodeCase{"only_the_first_sequence", "\xC3\xA9" "a", true, 2, 0xE9},
        DecodeCase{"overlong_lead_c0", "\xC0\x80", false, 1, 0},
        DecodeCase{"overlong_lead_c1", "\xC1\xBF", false, 1, 0},
        DecodeCase{"overlong_three_octets", "\xE0\x9F\xBF", false, 1, 0},
        DecodeCase{"overlong_four_octets", "\xF0\x8F\xBF\xBF", false, 1, 0},
        DecodeCase{"first_surrogate", "\xED\xA0\x80", false, 1, 0},
        DecodeCase{"last_surrogate", "\xED\xBF\xBF", false, 1, 0},
        DecodeCase{"above_the_last_code_point", "\xF4\x90\x80\x80", false, 1, 0},
        DecodeCase{"lead_f5", "\xF5\x80\x80\x80", false, 1, 0},
        DecodeCase{"lead_ff", "\xFF", false, 1, 0},
        DecodeCase{"continuation_alone", "\x80", false, 1, 0},
        DecodeCase{"cut_after_the_lead", "\xE2", false, 1, 0},
        DecodeCase{"cut_after_two_of_three", "\xE2\x82", false, 2, 0},
        DecodeCase{"cut_after_three_of_four", "\xF0\x9F\x98", false, 3, 0},
        DecodeCase{"ascii_in_place_of_the_third", "\xF0\x9F" "a\x80", false, 2, 0},
        DecodeCase{"lead_in_place_of_the_second", "\xC3\xC3\xA9", false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A trace of the expected units. 'a' gives 0x61. C3 A9 gives 0xE9. F0 9F 98 80 is U+1F600: less
// 0x10000 that is 0xF600, so the high unit is 0xD800 + 0x3D and the low unit is 0xDC00 + 0x200. E2
// 82 before 'b' is one ill-formed part, so one 0xFFFD. FF gives one 0xFFFD. ED A0 80 gives three,
// because ED cannot start a surrogate and each byte after it then stands alone.
TEST(Utf16Test, PairsAboveTheBasicPlaneAndOneReplacementPerIllFormedPart) {
    std::vector<std::uint16_t> units;
    for_each_utf16_unit("a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82" "b\xFF\xED\xA0\x80",
                        [&](std::uint16_t u) { units.push_back(u); });
    const std::vector<std::uint16_t> expected = {'a',    0xE9,   0xD83D, 0xDE00, 0xFFFD, 'b',
                                                 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD};
    EXPECT_EQ(units, expected);
}

}  // namespace
}  // namespace tellsar::utf8
