// Response bodies are untrusted text: decoding them and masking them for the
// log must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/text.h"

namespace {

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
    return 0;
}
