// Response bodies are untrusted text: decoding them and masking them for the
// log must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/text.h"
#include "json/record.h"
#include "json/value.h"

namespace {

namespace json = tellsar::json;

// An answer with a secret field between two plain ones.
struct Answer {
    std::string name;
    std::string session;
    std::string note;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Answer::name>("name"),
            json::field<&Answer::session>("session").as_secret(),
            json::field<&Answer::note>("note"),
        };
        static constexpr json::RecordDesc desc{"Answer", fields};
        return desc;
    }
};

bool valid_utf8(const std::string& s) {
    std::string copy = s;
    tellsar::http::make_valid_utf8(copy);
    return copy == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string text = input;
    tellsar::http::make_valid_utf8(text);
    if (!valid_utf8(text)) std::abort();                         // one pass is enough
    if (valid_utf8(input) && text != input) std::abort();       // valid text is kept
    if (text.size() > input.size() * 3) std::abort();           // at most one U+FFFD per byte

    const std::string masked = tellsar::http::mask_secrets(text);
    if (tellsar::http::mask_secrets(masked) != masked) std::abort();
    if (text.find('"') == std::string::npos && masked != text) std::abort();

    const json::RecordDesc* answer = &Answer::json_desc();
    const std::string by_record = tellsar::http::mask_secrets(text, answer);
    if (text.find_first_of("\"[") == std::string::npos && by_record != text) std::abort();
    // A JSON answer keeps its shape, and its secret field shows "***" in
    // either form.
    if (auto value = json::parse_value(text)) {
        auto shown = json::parse_value(by_record);
        if (!shown) std::abort();
        if (tellsar::http::mask_secrets(by_record, answer) != by_record) std::abort();
        const json::Value* secret = nullptr;
        if (shown->is_array() && shown->as_array().size() > 1) secret = &shown->as_array()[1];
        if (shown->is_object()) secret = shown->find("session");
        if (secret && !(secret->is_string() && secret->as_string() == "***")) std::abort();
    }
    return 0;
}
