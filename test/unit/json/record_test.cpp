// The record machinery: tables generated from member pointers, everything a
// writer needs reachable from the descriptors at run time, and records wide
// enough to need more than one word of seen-keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

// Declared ahead because walk_value and walk_record recurse into each other through Record fields.
std::string walk_record(const RecordDesc& d, const void* rec);

// Renders one value from its kind alone, casting the untyped pointer to the C++ type that kind
// stands for; rec, list and en are consulted only for Record, List and Enum kinds respectively.
std::string walk_value(FieldKind kind, const RecordDesc& (*rec)(), const ListDesc* list, const EnumDesc& (*en)(),
                       const void* v) {
    switch (kind) {
        // Strings are single-quoted and not escaped, which is enough for the expected texts below.
        case FieldKind::String: return "'" + *static_cast<const std::string*>(v) + "'";
        case FieldKind::I32: return std::to_string(*static_cast<const int32_t*>(v));
        case FieldKind::F64: {
            char buf[32];
            // %g keeps at most six significant digits, so the expected texts below are compared in
            // that short form.
            std::snprintf(buf, sizeof buf, "%g", *static_cast<const double*>(v));
            return buf;
        }
        case FieldKind::Bool: return *static_cast<const bool*>(v) ? "true" : "false";
        // Enums print through their descriptor's variant name, such as Sell or Buy.
        case FieldKind::Enum: return std::string(en().variant_name(v));
        case FieldKind::Record: return walk_record(rec(), v);
        case FieldKind::List: {
            std::string out = "[";
            for (size_t i = 0; i < list->size(v); ++i) {
                if (i) out += ", ";
                // Each element recurses with the list's own element kind, record and enum
                // descriptors; at(v, i) yields a pointer to the i-th element.
                out += walk_value(list->element_kind, list->element_record, nullptr, list->element_enum,
                                  list->at(v, i));
            }
            return out + "]";
        }
    }
    // Reached only when kind holds a value outside the enumerators handled above.
    return "?";
}

// What a writer to JavaScript does, with nothing but the descriptors.
std::string walk_record(const RecordDesc& d, const void* rec) {
    std::string out = "{";
    for (const FieldDesc& f : d.fields) {
        // get returns null for a disengaged optional, so absent fields are left off entirely;
        // fields print in descriptor order, not input order.
        const void* v = f.get(rec);
        if (!v) continue;
        // The separator is added only once something follows "{", so a leading absent field leaves
        // no stray comma.
        if (out.size() > 1) out += ", ";
        out += std::string(f.js_name) + ": " + walk_value(f.kind, f.record_desc, f.list, f.enum_desc, v);
    }
    return out + "}";
}

TEST(Records, DescriptorsLeadToEveryValue) {
    // The input mixes forms on purpose: fills holds one object and one positional array, buySell
    // comes as the string "S" and as the tagged object {"B":null}, and the JSON key "type" fills
    // the member written as kind.
    auto r = read_record<FillReport>(
        "{\"notes\":[\"n1\",\"\"],\"fills\":[{\"orderNo\":\"A\",\"price\":12345,\"qty\":-3,\"buySell\":\"S\"},"
        "[\"B\",{\"B\":null},0,null]],\"window\":[\"09:00\",\"13:30\"],\"avg\":-0.5,\"done\":false,"
        "\"side\":{\"S\":null},\"type\":\"odd\",\"account\":\"98\"}");
    ASSERT_TRUE(r) << r.error().text();
    // The second fill's null qty leaves it absent, so it is omitted; output follows descriptor
    // order although the input begins with notes.
    EXPECT_EQ(walk_record(FillReport::json_desc(), &*r),
              "{account: '98', kind: 'odd', side: Sell, done: false, avg: -0.5, "
              "window: {openTime: '09:00', closeTime: '13:30'}, "
              "fills: [{orderNo: 'A', buySell: Sell, price: 1.23, qty: -3}, {orderNo: 'B', buySell: Buy, price: 0}], "
              "notes: ['n1', '']}");

    // Absent optionals are left off; an empty list is present and empty.
    auto bare = read_record<FillReport>("{\"account\":\"a\",\"side\":\"B\",\"notes\":[],\"fills\":null,\"avg\":null}");
    // fills and avg given as null stay absent, while notes given as [] is present with no
    // elements.
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_EQ(walk_record(FillReport::json_desc(), &*bare), "{account: 'a', side: Buy, notes: []}");
}

TEST(Records, TablesAreGeneratedFromMemberPointers) {
    const RecordDesc& d = FillReport::json_desc();
    EXPECT_EQ(d.name, "FillReport");
    // Eight fields, checked below by index against the expected table in declaration order.
    ASSERT_EQ(d.fields.size(), 8u);
    struct Expect {
        std::string_view key, js;
        FieldKind kind;
        bool required;
    };
    // key is the name read from JSON and js the name a writer uses; only "type" differs, mapping
    // to kind. required is true exactly for non-optional members.
    const Expect expected[] = {
        {"account", "account", FieldKind::String, true}, {"type", "kind", FieldKind::String, false},
        {"side", "side", FieldKind::Enum, true},         {"done", "done", FieldKind::Bool, false},
        {"avg", "avg", FieldKind::F64, false},           {"window", "window", FieldKind::Record, false},
        {"fills", "fills", FieldKind::List, false},      {"notes", "notes", FieldKind::List, true},
    };
    for (size_t i = 0; i < d.fields.size(); ++i) {
        EXPECT_EQ(d.fields[i].key, expected[i].key) << i;
        EXPECT_EQ(d.fields[i].js_name, expected[i].js) << i;
        EXPECT_EQ(d.fields[i].kind, expected[i].kind) << i;
        EXPECT_EQ(d.fields[i].required, expected[i].required) << i;
    }
    // Indexes 2, 5, 6 and 7 are side, window, fills and notes in the table above.
    EXPECT_EQ(d.fields[2].enumeration().name, "BSAction");
    EXPECT_EQ(d.fields[5].nested().name, "TimeRange");
    EXPECT_EQ(d.fields[6].list->element_kind, FieldKind::Record);
    EXPECT_EQ(d.fields[6].list->element_record().name, "Fill");
    EXPECT_EQ(d.fields[7].list->element_kind, FieldKind::String);
    EXPECT_EQ(Fill::json_desc().fields[1].kind, FieldKind::Enum);
    // Fill's price field carries its own read function, which is why its written value differs
    // from the raw number in the input.
    EXPECT_NE(Fill::json_desc().fields[2].read, nullptr);
    EXPECT_EQ(Fill::json_desc().fields[3].kind, FieldKind::I32);

    // The accessors: engage, read one field in place, reset.
    FillReport rec;
    // kind is the optional field read from the "type" key.
    const FieldDesc& kind = d.fields[1];
    EXPECT_EQ(kind.get(&rec), nullptr);
    // The reader starts at leading whitespace; reading null into an optional field leaves it
    // disengaged.
    Reader null_reader(" null");
    ASSERT_TRUE(read_field_into(null_reader, kind, &rec));
    EXPECT_FALSE(rec.kind);
    Reader text_reader(" \"k\"");
    // A string value engages the optional and is read straight into it, so get then returns a
    // pointer to the contained string.
    ASSERT_TRUE(read_field_into(text_reader, kind, &rec));
    ASSERT_NE(kind.get(&rec), nullptr);
    EXPECT_EQ(*static_cast<const std::string*>(kind.get(&rec)), "k");
    kind.reset(&rec);
    EXPECT_FALSE(rec.kind);
    *static_cast<std::string*>(d.fields[0].emplace(&rec)) = "plain";
    EXPECT_EQ(rec.account, "plain");
    EXPECT_EQ(d.fields[0].get(&rec), &rec.account);
}

// Records wide enough that the seen-keys need a second word, and more than
// the fixed set of words.
#define TELLSAR_D10(X, a) X(a##0) X(a##1) X(a##2) X(a##3) X(a##4) X(a##5) X(a##6) X(a##7) X(a##8) X(a##9)
// With a = f0, TELLSAR_D100 produces names f000 through f099, whereas TELLSAR_D10 with f0 produces
// f00 through f09.
#define TELLSAR_D100(X, a)                                                                                    \
    TELLSAR_D10(X, a##0) TELLSAR_D10(X, a##1) TELLSAR_D10(X, a##2) TELLSAR_D10(X, a##3) TELLSAR_D10(X, a##4) \
    TELLSAR_D10(X, a##5) TELLSAR_D10(X, a##6) TELLSAR_D10(X, a##7) TELLSAR_D10(X, a##8) TELLSAR_D10(X, a##9)
// Every generated member is an optional string, so in both wide records only last is required.
#define TELLSAR_MEMBER(n) std::optional<std::string> n;

// f00 through f69 plus last make 71 fields, so the seen-key bits spill past the first 64-bit word.
struct Wide70 {
    TELLSAR_D10(TELLSAR_MEMBER, f0)
    TELLSAR_D10(TELLSAR_MEMBER, f1)
    TELLSAR_D10(TELLSAR_MEMBER, f2)
    TELLSAR_D10(TELLSAR_MEMBER, f3)
    TELLSAR_D10(TELLSAR_MEMBER, f4)
    TELLSAR_D10(TELLSAR_MEMBER, f5)
    TELLSAR_D10(TELLSAR_MEMBER, f6)
    std::string last;
    static const RecordDesc& json_desc() {
// field<&member>(name) builds a FieldDesc from a member pointer; the stringised member name
// becomes its key.
#define TELLSAR_FIELD(n) field<&Wide70::n>(#n),
        // static constexpr builds the table at compile time, so the returned reference stays valid
        // for the life of the program.
        static constexpr FieldDesc fields[] = {
            TELLSAR_D10(TELLSAR_FIELD, f0) TELLSAR_D10(TELLSAR_FIELD, f1) TELLSAR_D10(TELLSAR_FIELD, f2)
            TELLSAR_D10(TELLSAR_FIELD, f3) TELLSAR_D10(TELLSAR_FIELD, f4) TELLSAR_D10(TELLSAR_FIELD, f5)
            TELLSAR_D10(TELLSAR_FIELD, f6) field<&Wide70::last>("last"),
        };
#undef TELLSAR_FIELD
        static constexpr RecordDesc desc{"Wide70", fields};
        return desc;
    }
};

// f000 through f299 plus last make 301 fields, enough to go past the fixed set of seen-key words.
struct Wide300 {
    TELLSAR_D100(TELLSAR_MEMBER, f0)
    TELLSAR_D100(TELLSAR_MEMBER, f1)
    TELLSAR_D100(TELLSAR_MEMBER, f2)
    std::string last;
    static const RecordDesc& json_desc() {
#define TELLSAR_FIELD(n) field<&Wide300::n>(#n),
        static constexpr FieldDesc fields[] = {
            TELLSAR_D100(TELLSAR_FIELD, f0) TELLSAR_D100(TELLSAR_FIELD, f1) TELLSAR_D100(TELLSAR_FIELD, f2)
            field<&Wide300::last>("last"),
        };
#undef TELLSAR_FIELD
        static constexpr RecordDesc desc{"Wide300", fields};
        return desc;
    }
};

#undef TELLSAR_MEMBER
#undef TELLSAR_D100
#undef TELLSAR_D10

TEST(Records, WideRecordsTrackEveryField) {
    ASSERT_EQ(Wide70::json_desc().fields.size(), 71u);
    ASSERT_EQ(Wide300::json_desc().fields.size(), 301u);

    // The missing required field is reported at the closing brace: {"f00":"a"} is 11 bytes.
    EXPECT_EQ(read_outcome<Wide70>("{\"f00\":\"a\"}"), "missing field `last` at line 1 column 11");
    // f69 has index 69, in the second word; column 16 is the closing quote of the repeated key.
    EXPECT_EQ(read_outcome<Wide70>("{\"f69\":\"a\",\"f69\":\"b\"}"), "duplicate field `f69` at line 1 column 16");
    EXPECT_EQ(read_outcome<Wide70>("{\"last\":\"a\",\"f05\":null,\"last\":\"b\"}"),
              "duplicate field `last` at line 1 column 29");
    // The positional form needs all 71 elements; an empty array fails at its closing bracket,
    // column 2.
    EXPECT_EQ(read_outcome<Wide70>("[]"), "invalid length 0, expected struct Wide70 with 71 elements at line 1 column 2");
    // f63 and f64 sit on either side of the 64-bit word boundary and each land in their own
    // member; f65 is never given and stays absent.
    auto w = read_record<Wide70>("{\"f64\":\"x\",\"f00\":\"y\",\"last\":\"z\",\"f63\":\"w\"}");
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_EQ(w->f64, "x");
    EXPECT_EQ(w->f63, "w");
    EXPECT_EQ(w->f00, "y");
    EXPECT_FALSE(w->f65);

    EXPECT_EQ(read_outcome<Wide300>("{\"f299\":\"a\"}"), "missing field `last` at line 1 column 12");
    // A key whose value was null still counts as seen, so repeating f256 is a duplicate.
    EXPECT_EQ(read_outcome<Wide300>("{\"f256\":null,\"f256\":\"b\"}"), "duplicate field `f256` at line 1 column 19");
    EXPECT_EQ(read_outcome<Wide300>("{\"last\":\"\",\"f000\":null,\"last\":\"\"}"),
              "duplicate field `last` at line 1 column 29");
    // 300 elements that are null except index 257, then "end" for last, make the full 301-element
    // positional form.
    std::string array = "[";
    for (int i = 0; i < 300; ++i) array += i == 257 ? "\"v\"," : "null,";
    auto a = read_record<Wide300>(array + "\"end\"]");
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->f257, "v");
    EXPECT_FALSE(a->f256);
    EXPECT_EQ(a->last, "end");
    // One element too many: the error column is array.size() + 7, which points at the extra 1
    // after ,"end",.
    EXPECT_EQ(read_outcome<Wide300>(array + "\"end\",1]"),
              "trailing characters at line 1 column " + std::to_string(array.size() + 7));
}

}  // namespace
}  // namespace tellsar::json::testing
