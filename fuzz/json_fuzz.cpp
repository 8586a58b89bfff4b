// Answer bodies and notification texts are untrusted: the generic value
// reader, its compact writer, the record reader and the notification reading
// must hold for any bytes, and agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "models/notification.h"

namespace {

namespace json = tellsar::json;
using tellsar::Result;
using tellsar::fail;

// A two-value enum read through a custom EnumDesc, so the record reader's enum path runs on both a
// plain code string and a one-key map form.
enum class Side : uint8_t { Buy, Sell };

// Reads one string and maps "B" to Buy and "S" to Sell; any other string fails after the value,
// e.g. "X" gives "unknown variant `X`, expected `B` or `S`", and a non-string fails inside
// read_string.
Result<void, json::JsonError> read_side_code(json::Reader& r, Side& out) {
    auto s = r.read_string("variant identifier");
    if (!s) return fail(std::move(s).error());
    if (*s == "B") { out = Side::Buy; return {}; }
    if (*s == "S") { out = Side::Sell; return {}; }
    return fail(r.error_after_value("unknown variant `" + *s + "`, expected `B` or `S`"));
}

// "B", "S", or the map form {"B": null}.
Result<void, json::JsonError> read_side(json::Reader& r, void* out) {
    // The record reader passes the field as void*, so this must point at a Side.
    Side& side = *static_cast<Side*>(out);
    // Anything but '{' after whitespace is taken as the plain code form.
    if (r.peek_nonws() != '{') return read_side_code(r, side);
    // enter() is checked before the '{' is consumed, and its refusal is returned unchanged.
    if (auto e = r.enter(); !e) return e;
    r.advance();
    // In the map form the key is the code itself: {"B": null} reads as Buy.
    if (auto e = read_side_code(r, side); !e) return e;
    if (auto e = r.expect_colon(); !e) return e;
    // The key's value must be what read_unit accepts, as the null in {"B": null}.
    if (auto e = r.read_unit(); !e) return e;
    // Only one key is allowed, so a comma after the value is refused at that position.
    if (r.peek_nonws() != '}') return fail(r.peek_error("expected `,` or `}`"));
    r.advance();
    r.leave();
    return {};
}

// Any value other than Buy is named "Sell".
std::string_view side_name(const void* v) { return *static_cast<const Side*>(v) == Side::Buy ? "Buy" : "Sell"; }

// Found through the tag overload, this ties Side fields to read_side and side_name under the name
// "BSAction".
const json::EnumDesc& json_enum_desc(json::tag<Side>) {
    static constexpr json::EnumDesc desc{"BSAction", &read_side, &side_name};
    return desc;
}

// The element type of Report::items and of read_record_list; name is a plain string, while side
// and qty are optional.
struct Item {
    std::string name;
    std::optional<Side> side;
    std::optional<int32_t> qty;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Item::name>("name"),
            json::field<&Item::side>("side"),
            json::field<&Item::qty>("qty"),
        };
        static constexpr json::RecordDesc desc{"Item", fields};
        return desc;
    }
};

// Every field is optional, and nested makes the record recursive, so deep input reaches the
// reader's depth rules.
struct Report {
    std::optional<std::string> id;
    std::optional<Side> side;
    std::optional<double> price;
    std::optional<bool> done;
    std::optional<std::vector<Item>> items;
    std::optional<std::vector<Report>> nested;
    std::optional<std::vector<std::string>> tags;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&Report::id>("id"),       json::field<&Report::side>("side"),
            json::field<&Report::price>("price"), json::field<&Report::done>("done"),
            json::field<&Report::items>("items"), json::field<&Report::nested>("nested"),
            json::field<&Report::tags>("tags"),
        };
        static constexpr json::RecordDesc desc{"Report", fields};
        return desc;
    }
};

// Aborts, so the fuzzer records any broken invariant as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Failures parse_value may report while read_record<Report> still succeeds, because the offending
// value lies under a key Report does not have.
bool skipped_only(const std::string& message) {
    // Values under unknown keys are neither converted nor counted, and their
    // strings are not decoded, so their surrogates need no pairing.
    return message == "number out of range" || message == "recursion limit exceeded" ||
           message == "lone leading surrogate in hex escape" || message == "unexpected end of hex escape";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = json::parse_value(text);
    if (value) {
        // The compact form must parse again and be written back unchanged, so it is a fixed point.
        const std::string compact = json::to_compact_json(*value);
        auto back = json::parse_value(compact);
        check(back.ok());
        check(json::to_compact_json(*back) == compact);
        (void)json::to_debug_string(*value);
        (void)json::describe_found(*value);
    } else {
        // Lines count from 1, and a column never exceeds the input length.
        check(value.error().line >= 1);
        check(value.error().column <= size);
    }

    // The two position rules differ in positions only.
    auto in_memory = json::read_record<Report>(text, json::Positions::Consumed);
    // Both rules must agree on success and message; only line and column may differ, so only the
    // message is compared.
    auto streamed = json::read_record<Report>(text, json::Positions::LookedAt);
    check(in_memory.ok() == streamed.ok());
    if (!in_memory.ok()) {
        check(in_memory.error().message == streamed.error().message);
        check(in_memory.error().line >= 1);
    } else {
        // A record that reads implies the generic parse also succeeded, unless its failure is one
        // the record reader skipped.
        check(value.ok() || skipped_only(value.error().message));
    }

    // Any value reads under an unknown key.
    if (value) {
        // Any valid value under a key Report lacks must read, since unknown keys are skipped
        // whatever they hold.
        std::string wrapped = "{\"unknown\":";
        wrapped.append(text);
        wrapped += "}";
        check(json::read_record<Report>(wrapped).ok());
    }

    (void)json::read_record_list<Item>(text);

    // Notification texts: the event agrees with the record readers, and every
    // refusal carries its position.
    namespace models = tellsar::models;
    // Both records are read on their own so parse_notification can be compared with them.
    auto ack = json::read_record<models::AckObject>(text);
    auto mat = json::read_record<models::MatObject>(text);
    check(ack.ok() || ack.error().line >= 1);
    check(mat.ok() || mat.error().line >= 1);
    // A plain substring test on the raw text, not a parsed field, decides which reader the
    // notification must agree with.
    const bool has_ack = text.find("ACK") != std::string_view::npos;
    const bool has_mat = text.find("MAT") != std::string_view::npos;
    auto event = models::parse_notification(text);
    if (!event) {
        // When both markers appear, the refusal must carry the ACK reader's error text.
        check(has_ack || has_mat);
        check(event.error().message == (has_ack ? ack.error().text() : mat.error().text()));
    } else if (const auto* a = event->ack()) {
        check(has_ack && ack.ok() && *a == *ack);
    } else if (const auto* m = event->mat()) {
        check(has_mat && mat.ok() && *m == *mat);
        // A MAT event in text that contains "ACK" is allowed only when the ACK record failed to
        // read.
        check(!has_ack || !ack.ok());
    } else {
        // An event that is neither kind comes only from text naming neither.
        check(!has_ack && !has_mat);
    }
    return 0;
}
