// The answer masking walks a record's array and object forms with the JSON
// reader's iteration but stays as lenient as before: on any text, valid,
// broken or cut short, it masks exactly what the loops it replaced masked
// (answer_mask_reference.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "answer_mask_reference.h"
#include "common/debug_text.h"
#include "http/text.h"
#include "json/record.h"

namespace tellsar::http {
namespace {

// The secret first, in the middle, and under secret keys (one of them last).
struct FirstSecret {
    std::string sessionKey;
    std::string note;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&FirstSecret::sessionKey>("sessionKey").as_secret(),
            json::field<&FirstSecret::note>("note"),
        };
        static constexpr json::RecordDesc desc{"FirstSecret", fields};
        return desc;
    }
};

struct MiddleSecret {
    std::string name;
    std::string session;
    std::string note;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&MiddleSecret::name>("name"),
            json::field<&MiddleSecret::session>("session").as_secret(),
            json::field<&MiddleSecret::note>("note"),
        };
        static constexpr json::RecordDesc desc{"MiddleSecret", fields};
        return desc;
    }
};

struct KeyedSecrets {
    std::string realtimeToken;
    std::string note;
    std::string pin;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&KeyedSecrets::realtimeToken>("realtimeToken"),
            json::field<&KeyedSecrets::note>("note"),
            json::field<&KeyedSecrets::pin>("pin"),
        };
        static constexpr json::RecordDesc desc{"KeyedSecrets", fields};
        return desc;
    }
};

// Compares the walk with the reference on `text` under every record and
// national ID; a difference is reported with what `from` says of the text.
void expect_same(std::string_view text, std::string_view from) {
    static const json::RecordDesc* const records[] = {&FirstSecret::json_desc(), &MiddleSecret::json_desc(),
                                                      &KeyedSecrets::json_desc()};
    static constexpr std::string_view ids[] = {"", "A123456789", "A\"1"};
    for (const json::RecordDesc* record : records) {
        for (std::string_view id : ids) {
            const std::string want = reference::mask_secrets(text, record, id);
            const std::string got = mask_secrets(text, record, id);
            if (got != want) {
                ADD_FAILURE() << from << " " << record->name << " id " << quote_debug(id)
                              << "\n  text " << quote_debug(text) << "\n  want " << quote_debug(want)
                              << "\n  got  " << quote_debug(got);
                return;
            }
        }
    }
}

// The text, every text it begins with, and each after a byte-order mark.
void expect_same_cut(std::string_view text, std::string_view from) {
    const std::string bom = "\xEF\xBB\xBF";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        expect_same(text.substr(0, n), from);
        expect_same(bom + std::string(text.substr(0, n)), from);
    }
}

// The bodies of the masking tests, and the shapes the walk meets at its edges.
const char* const kBodies[] = {
    // object form
    R"({"note":"n","sessionKey":"S1"})",
    R"({"session\u004bey" : "S1"})",
    R"({"SessionKey":"x"})",
    R"({"name":"a","session":{"x":[1,"]"]},"note":"c"})",
    R"({"name":"a","session":"s\"q","note":"c","session":7})",
    R"({"sessi\u006fn":1,"realtime\u0054oken":"t","pin":null})",
    R"({"session\u00":"x","session\q":"y","\u0000":1})",
    R"({"session\u0073":"x","ses\"sion":"y","session\":"z"})",
    R"({"note":"A123456789","sessionKey":"S1"})",
    R"({"custId":"A\u0031\u00323456789","session":"A123456789"})",
    R"({"sessionKey" "S1","note":1})",
    R"({"sessionKey":"S1" "note":1,"pin":"p"})",
    R"({"sessionKey":,"note":"n"})",
    R"({"sessionKey":}"S1")",
    R"({"a":1,,"sessionKey":"S1"})",
    R"({"a":1,}"sessionKey":"S1"})",
    R"({sessionKey:"S1","pin":"p"})",
    R"({"sessionKey":S1 S2,"note":"n"})",
    R"({"sessionKey":[1,2}],"pin":"p"})",
    R"({"sessionKey":{"a":"\"}"},"pin":"p"}trailing)",
    " {\n\t\"sessionKey\" \r: \"S1\" ,\n\"note\" : \"n\" } ",
    // array form
    R"(["S1","n"])",
    " [\n \"S1\" ,\t\"n\" ] ",
    R"([{"a":["S1"]},"n"])",
    R"([12345,null])",
    R"(["S1",{"pin":"1"}])",
    R"(["a","S1","n","extra"])",
    R"([,"S1","n"])",
    R"(["a",,"S1"])",
    R"(["a" "S1","n"])",
    R"(["a",]"S1")",
    R"([]"S1")",
    R"([["a"]],"S1"])",
    R"([-1.5e3,tru,"S1"])",
    R"(["A123456789","S1",3])",
    R"(["\u0041123456789","S1","\"A\"1"])",
    R"([}"S1"])",
    R"(["a\\","S1\\\"","n"])",
    // neither form, and not JSON
    R"("S1")",
    "Not Found",
    "No customer A123456789.",
    R"({"token":"t1","authToken":"t2","realtimeToken":"t3","pkcs7":"MII"})",
    R"({"pin":1234,"ca":{"a":[1,"}"]},"token":null,"b":true})",
    R"({"k":"a\\\"pin\":","pin":"p"})",
    R"({"A123456789":{"a":1}})",
    "\xEF\xBB\xBF\xEF\xBB\xBF[\"S1\"]",
    "\xEF\xBB[\"S1\"]",
    "[\"S1\xFF\",\"n\"]",
    "{\"session\":\"\\",
    "",
};

TEST(AnswerMaskWalk, EqualsTheLoopsItReplacedOnEveryCut) {
    for (const char* body : kBodies) expect_same_cut(body, "body");
    // Deep nesting, closed and not.
    const std::string open(300, '['), close(300, ']');
    expect_same_cut("[" + open + "\"S1\"" + close + ",\"n\"]", "deep array");
    expect_same_cut(R"({"name":)" + open + R"(,"session":"S1"})", "unclosed array");
    expect_same_cut(R"({"session":{"a":)" + std::string(300, '{') + "}}", "deep object");
}

TEST(AnswerMaskWalk, EqualsTheLoopsItReplacedOnTheJsonCorpus) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TELLSAR_SOURCE_DIR) / "test/data/json/JSONTestSuite/test_parsing";
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        const std::string name = e.path().filename().string();
        // Every cut of the small files; the two huge ones whole.
        if (text.size() <= 4096) expect_same_cut(text, name);
        else expect_same(text, name);
        ++files;
    }
    EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace tellsar::http
