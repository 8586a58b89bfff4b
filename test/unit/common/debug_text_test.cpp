// The quoted form of texts in diagnostics and in the log's header records:
// every byte in both forms, alone and among bytes shown as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/debug_text.h"

namespace tellsar {
namespace {

// How one byte is shown, from the rules of each form.
std::string shown(unsigned char c, DebugEscapes escapes) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
    }
    char buf[8];
    if (escapes == DebugEscapes::Octets) {
        if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        return buf;
    }
    if (c == 0) return "\\0";
    if (c < 0x20 || c == 0x7F) {
        std::snprintf(buf, sizeof buf, "\\u{%x}", c);
        return buf;
    }
    return std::string(1, static_cast<char>(c));
}

TEST(DebugText, EveryByteInBothForms) {
    for (const DebugEscapes escapes : {DebugEscapes::Text, DebugEscapes::Octets}) {
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            const std::string want = shown(static_cast<unsigned char>(c), escapes);
            EXPECT_EQ(quote_debug(std::string(1, byte), escapes), "\"" + want + "\"") << c;
            std::string out = "kept ";
            append_quoted_debug(out, "ab" + std::string(1, byte) + "cd" + std::string(2, byte), escapes);
            EXPECT_EQ(out, "kept \"ab" + want + "cd" + want + want + "\"") << c;
        }
    }
    EXPECT_EQ(quote_debug(""), "\"\"");
    EXPECT_EQ(quote_debug("\xe5\x8f\xb0"), "\"\xe5\x8f\xb0\"");
    EXPECT_EQ(quote_debug("\xe5\x8f\xb0", DebugEscapes::Octets), "\"\\xe5\\x8f\\xb0\"");
}

}  // namespace
}  // namespace tellsar
