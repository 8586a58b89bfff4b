// The JSONTestSuite parsing files (test/data/json/JSONTestSuite, MIT licence):
// every y_ file reads as a value, every n_ file is refused, and each i_ file
// (where a reader may choose) gives the outcome decided below. The same files
// are read by the record reader, and skipped under an unknown key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

namespace fs = std::filesystem;

struct SuiteFile {
    std::string name;
    std::string text;
};

const std::vector<SuiteFile>& suite() {
    static const std::vector<SuiteFile> files = [] {
        std::vector<SuiteFile> out;
        const fs::path dir = fs::path(TELLSAR_SOURCE_DIR) / "test/data/json/JSONTestSuite/test_parsing";
        for (const auto& e : fs::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            out.push_back({e.path().filename().string(), s.str()});
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return out;
    }();
    return files;
}

std::vector<const SuiteFile*> with_prefix(char p) {
    std::vector<const SuiteFile*> out;
    for (const auto& f : suite())
        if (f.name[0] == p) out.push_back(&f);
    return out;
}

// Any record: every key is unknown to it, so any object is skipped through.
struct Anything {
    std::optional<std::string> unused;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Anything::unused>("no key of the suite")};
        static constexpr RecordDesc desc{"Anything", fields};
        return desc;
    }
};

// The messages a reader failure may carry.
bool known_message(const std::string& m) {
    static const std::set<std::string> plain = {
        "EOF while parsing a value", "EOF while parsing a list", "EOF while parsing an object",
        "EOF while parsing a string", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
        "expected ident", "expected value", "key must be a string", "invalid escape", "invalid number",
        "number out of range", "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "lone leading surrogate in hex escape", "unexpected end of hex escape", "trailing comma",
        "trailing characters", "recursion limit exceeded"};
    return plain.count(m) || m.rfind("invalid type: ", 0) == 0 || m.rfind("invalid length ", 0) == 0;
}

TEST(JsonTestSuite, EveryAcceptFileReads) {
    const auto files = with_prefix('y');
    ASSERT_EQ(files.size(), 95u);
    for (const SuiteFile* f : files) {
        auto v = parse_value(f->text);
        ASSERT_TRUE(v) << f->name << ": " << v.error().text();
        // Written compact, it reads back to a text that writes the same.
        const std::string compact = to_compact_json(*v);
        auto back = parse_value(compact);
        ASSERT_TRUE(back) << f->name << ": " << compact;
        EXPECT_EQ(to_compact_json(*back), compact) << f->name;
        EXPECT_FALSE(to_debug_string(*v).empty());
        // Under an unknown key the skipper takes it too.
        EXPECT_EQ(read_outcome<Anything>("{\"x\":" + f->text + "}"), "OK") << f->name;
    }
}

TEST(JsonTestSuite, EveryRefuseFileIsRefused) {
    const auto files = with_prefix('n');
    ASSERT_EQ(files.size(), 188u);
    for (const SuiteFile* f : files) {
        auto v = parse_value(f->text);
        ASSERT_FALSE(v) << f->name << " was accepted";
        EXPECT_TRUE(known_message(v.error().message)) << f->name << ": " << v.error().text();
        EXPECT_GE(v.error().line, 1u) << f->name;
        auto rec = read_record<Anything>(f->text);
        EXPECT_FALSE(rec) << f->name << " was accepted as a record";
        if (!rec) {
            EXPECT_TRUE(known_message(rec.error().message)) << f->name << ": " << rec.error().text();
        }
        EXPECT_NE(read_outcome<Anything>("{\"x\":" + f->text + "}"), "OK") << f->name << " was skipped through";
    }
}

// The files where a reader may choose, and what this one does, and why.
TEST(JsonTestSuite, ImplementationDefinedFilesAsDecided) {
    const std::map<std::string, std::string> decisions = {
        // Numbers: any magnitude that a double holds is read (rounded, or 0
        // on underflow); beyond the double range the value is refused.
        {"i_number_double_huge_neg_exp.json", "OK"},                 // 123.456e-789 underflows to 0
        {"i_number_real_underflow.json", "OK"},                      // 123e-10000000 underflows to 0
        {"i_number_too_big_neg_int.json", "OK"},                     // beyond 64 bits: read as a double
        {"i_number_too_big_pos_int.json", "OK"},                     // beyond 64 bits: read as a double
        {"i_number_very_big_negative_int.json", "OK"},               // beyond 64 bits: read as a double
        {"i_number_huge_exp.json", "number out of range"},           // no double holds it
        {"i_number_neg_int_huge_exp.json", "number out of range"},   // -1e+9999
        {"i_number_pos_double_huge_exp.json", "number out of range"},// 1.5e+9999
        {"i_number_real_neg_overflow.json", "number out of range"},  // -123123e100000
        {"i_number_real_pos_overflow.json", "number out of range"},  // 123123e100000
        // Strings are UTF-8 text: escapes must form whole code points...
        {"i_object_key_lone_2nd_surrogate.json", "lone leading surrogate in hex escape"},
        {"i_string_1st_surrogate_but_2nd_missing.json", "unexpected end of hex escape"},
        {"i_string_1st_valid_surrogate_2nd_invalid.json", "lone leading surrogate in hex escape"},
        {"i_string_incomplete_surrogate_and_escape_valid.json", "unexpected end of hex escape"},
        {"i_string_incomplete_surrogate_pair.json", "lone leading surrogate in hex escape"},
        {"i_string_incomplete_surrogates_escape_valid.json", "lone leading surrogate in hex escape"},
        {"i_string_invalid_lonely_surrogate.json", "unexpected end of hex escape"},
        {"i_string_invalid_surrogate.json", "unexpected end of hex escape"},
        {"i_string_inverted_surrogates_U+1D11E.json", "lone leading surrogate in hex escape"},
        {"i_string_lone_second_surrogate.json", "lone leading surrogate in hex escape"},
        // ...and raw bytes must be well-formed UTF-8 (no other encoding is guessed).
        {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point"},
        {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point"},
        {"i_string_invalid_utf-8.json", "invalid unicode code point"},
        {"i_string_iso_latin_1.json", "invalid unicode code point"},
        {"i_string_lone_utf8_continuation_byte.json", "invalid unicode code point"},
        {"i_string_not_in_unicode_range.json", "invalid unicode code point"},
        {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point"},
        {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point"},
        {"i_string_overlong_sequence_6_bytes_null.json", "invalid unicode code point"},
        {"i_string_truncated-utf-8.json", "invalid unicode code point"},
        // Only UTF-8 without a byte order mark is JSON text here.
        {"i_string_UTF-16LE_with_BOM.json", "expected value"},
        {"i_string_utf16BE_no_BOM.json", "expected value"},
        {"i_string_utf16LE_no_BOM.json", "expected value"},
        {"i_structure_UTF-8_BOM_empty_object.json", "expected value"},
        // 500 open arrays exceed the nesting budget of 127 levels.
        {"i_structure_500_nested_arrays.json", "recursion limit exceeded"},
    };
    const auto files = with_prefix('i');
    ASSERT_EQ(files.size(), decisions.size());
    for (const SuiteFile* f : files) {
        auto it = decisions.find(f->name);
        ASSERT_NE(it, decisions.end()) << f->name << " has no decision";
        auto v = parse_value(f->text);
        EXPECT_EQ(v ? std::string("OK") : v.error().message, it->second) << f->name;
    }
}

}  // namespace
}  // namespace tellsar::json::testing
