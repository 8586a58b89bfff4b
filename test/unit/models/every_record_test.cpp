// The generic reader's errors through every record the models describe: each
// record's table is read the same way (a well-formed body built from the
// table, then that body cut short, mistyped at each field, carrying a key of
// nobody's and missing each required key), with the texts and positions the
// answers report.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "models/account.h"
#include "models/account_summary.h"
#include "models/balances.h"
#include "models/fill_records.h"
#include "models/notification.h"
#include "models/order_record.h"
#include "models/order_responses.h"
#include "models/positions.h"
#include "models/profit_loss.h"
#include "models/quick_inquiry.h"
#include "models/settlement.h"
#include "models/statement.h"
#include "models/stock_info.h"

namespace tellsar::models {
namespace {

using json::FieldDesc;
using json::FieldKind;
using json::JsonError;
using json::Positions;
using json::RecordDesc;

// One described record, read through its own type.
struct Described {
    // The record's static field table; its address identifies the record in Bodies.
    const RecordDesc& (*desc)();
    // Reads a whole text into a fresh record.
    Result<void, JsonError> (*read)(std::string_view text, Positions rule);
    // Reads one field's value (the whole text) into a fresh record.
    bool (*field_reads)(const FieldDesc& f, std::string_view text);
};

template <class T>
Described described() {
    // The captureless lambdas convert to the function pointers. Each call reads into a fresh
    // value-initialized T, and field_reads also requires the reader to finish, so a candidate must
    // be the whole value and nothing more.
    return {&T::json_desc,
            [](std::string_view text, Positions rule) {
                T out{};
                return json::read_whole_into(text, out, rule);
            },
            [](const FieldDesc& f, std::string_view text) {
                T out{};
                json::Reader r(text);
                return json::read_field_into(r, f, &out).ok() && r.finish().ok();
            }};
}

const std::vector<Described>& every_record() {
    // Built once. Every record whose table is nested in another's must appear here too, or Bodies
    // reports it.
    static const std::vector<Described> all = {
        described<AccountSummary>(), described<PositionDetail>(), described<PositionSummary>(),
        described<PositionResponse>(), described<RealtimePositionQuantityOutput>(),
        described<RealtimePositionQuantityWrapper>(), described<AckObject>(), described<MatObject>(),
        described<BillSummary>(), described<StatementFilledProfile>(), described<StatementResponse>(),
        described<AlertStockOutput>(), described<StockStatusOutput>(), described<ShortResourceOutput>(),
        described<MarginShortQuotaOutput>(), described<AlertStockOutputWrapper>(),
        described<StockStatusOutputWrapper>(), described<ShortResourceOutputWrapper>(),
        described<MarginShortQuotaOutputWrapper>(), described<RealizedProfitLossDetail>(),
        described<RealizedProfitLossSummary>(), described<RealizedProfitLossResponse>(),
        described<PassbookBalanceOutput>(), described<PassbookBalanceWrapper>(),
        described<ZaZevoBalanceResponse>(), described<OrderRecord>(), described<IntradayOrderRecordWrapper>(),
        described<HistoryOrderRecordWrapper>(), described<FilledRecordOutput>(), described<FilledDetailOutput>(),
        described<FilledRecordWrapper>(), described<FilledDetailWrapper>(), described<OrderValidationOutput>(),
        described<PlaceOrderResponse>(), described<ModifiedResponse>(), described<SettlementDailySummary>(),
        described<SettlementResponse>(), described<SettlementSummary>(), described<SettlementMarginSummary>(),
        described<SettlementShortSummary>(), described<PaymentResponse>(),
        described<AccountQuickInquiryResponse>(), described<Account>(),
    };
    return all;
}

// A well-formed body per record, built from its table. A field of a kind the
// reader reads itself gets a plain value; an enumeration or a field with its
// own reader gets the first of a few codes that it takes.
class Bodies {
public:
    // Maps each table address to its entry, so a nested table can find the reader for its own
    // record.
    Bodies() {
        for (const auto& d : every_record()) by_desc_[&d.desc()] = &d;
    }

    // Bodies are cached by table address, and nested records recurse through value(). Members
    // follow table order, with a comma before all but the first: out holds only "{" until one is
    // written.
    std::string body(const RecordDesc& desc) {
        if (auto it = built_.find(&desc); it != built_.end()) return it->second;
        const auto owner = by_desc_.find(&desc);
        if (owner == by_desc_.end()) {
            ADD_FAILURE() << "struct " << desc.name << " is read but missing from every_record()";
            return "{}";
        }
        std::string out = "{";
        for (const auto& f : desc.fields) {
            if (out.size() > 1) out += ',';
            out += "\"" + std::string(f.key) + "\":" + value(*owner->second, f);
        }
        out += "}";
        return built_[&desc] = out;
    }

    // A record field takes its nested body, and a list of records takes a one-element list of it.
    // Other fields try kScalars in order, bracketed for lists, and keep the first that field_reads
    // accepts: an f64 field refuses "1" and takes 1.
    std::string value(const Described& owner, const FieldDesc& f) {
        std::vector<std::string> candidates;
        if (f.kind == FieldKind::Record) {
            candidates.push_back(body(f.nested()));
        } else if (f.kind == FieldKind::List && f.list->element_kind == FieldKind::Record) {
            candidates.push_back("[" + body(f.list->element_record()) + "]");
        } else {
            for (const char* c : kScalars)
                candidates.push_back(f.kind == FieldKind::List ? "[" + std::string(c) + "]" : c);
        }
        for (const auto& c : candidates)
            if (owner.field_reads(f, c)) return c;
        ADD_FAILURE() << "no value found for field `" << f.key << "`";
        return "null";
    }

private:
    // Order matters, because the first accepted candidate wins.
    static constexpr const char* kScalars[] = {"\"1\"", "1", "1.5", "true", "\"B\"", "\"R\"", "\"0\"", "0"};
    std::map<const RecordDesc*, const Described*> by_desc_;
    std::map<const RecordDesc*, std::string> built_;
};

// The same body with field `skip` left out, and field `swap` given `with`.
std::string body_with(Bodies& bodies, const Described& d, size_t skip, size_t swap, std::string_view with,
                      size_t* swapped_end = nullptr) {
    // Passing fields.size() as skip or swap turns that change off. swapped_end receives the length
    // of the text through the inserted value, which is the 1-based column of its last byte.
    std::string out = "{";
    const auto& fields = d.desc().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i == skip) continue;
        if (out.size() > 1) out += ',';
        out += "\"" + std::string(fields[i].key) + "\":";
        if (i == swap) {
            out += with;
            if (swapped_end) *swapped_end = out.size();
        } else {
            out += bodies.value(d, fields[i]);
        }
    }
    return out + "}";
}

// Enumerations fall through to an empty name: their own readers word their refusals, which are not
// compared.
std::string expected_name(const FieldDesc& f) {
    switch (f.kind) {
        case FieldKind::String: return "a string";
        case FieldKind::I32: return "i32";
        case FieldKind::F64: return "f64";
        case FieldKind::Bool: return "a boolean";
        case FieldKind::Record: return "struct " + std::string(f.nested().name);
        case FieldKind::List: return "a sequence";
        case FieldKind::Enum: break;
    }
    return {};
}

// The text and position of a failed read, the same under both position rules.
std::string failure(const Described& d, std::string_view text) {
    // A success under the first rule returns at once. Otherwise both texts must match, so the two
    // position rules must agree on every failure these tests provoke.
    std::string seen[2];
    const Positions rules[2] = {Positions::Consumed, Positions::LookedAt};
    for (int i = 0; i < 2; ++i) {
        auto r = d.read(text, rules[i]);
        if (r.ok()) return "read";
        seen[i] = r.error().text();
    }
    EXPECT_EQ(seen[0], seen[1]) << text;
    return seen[0];
}

std::string at(std::string_view message, size_t column) {
    return std::string(message) + " at line 1 column " + std::to_string(column);
}

// The unknown key's value nests arrays and objects and hides a "}" inside a string. It is skipped
// both as the first and as the last member.
TEST(EveryRecord, AWellFormedBodyAndOneWithAKeyOfNobodysAreRead) {
    Bodies bodies;
    for (const auto& d : every_record()) {
        SCOPED_TRACE(d.desc().name);
        const std::string body = bodies.body(d.desc());
        EXPECT_EQ(failure(d, body), "read") << body;
        EXPECT_EQ(failure(d, R"({"zzUnknown":{"a":[1,{"b":null}],"c":"}"},)" + body.substr(1)), "read");
        EXPECT_EQ(failure(d, body.substr(0, body.size() - 1) + R"(,"zzUnknown":[[],{}]})"), "read");
    }
}

TEST(EveryRecord, ABodyCutShortFailsWhereItEnds) {
    Bodies bodies;
    for (const auto& d : every_record()) {
        SCOPED_TRACE(d.desc().name);
        const std::string body = bodies.body(d.desc());
        // Records with no fields are skipped, having no colon to cut at. A cut body fails at its
        // own length: {"a":"1"} cut to 8 bytes ends inside the object at column 8. Cut just past
        // the first colon, a value is missing; cut just before it, the object ends. The empty text
        // reports column 0.
        if (d.desc().fields.empty()) continue;
        const size_t colon = body.find(':');
        const struct {
            size_t length;
            std::string_view message;
        } cases[] = {
            {body.size() - 1, "EOF while parsing an object"},
            {colon + 1, "EOF while parsing a value"},
            {colon, "EOF while parsing an object"},
            {1, "EOF while parsing an object"},
            {0, "EOF while parsing a value"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(failure(d, body.substr(0, c.length)), at(c.message, c.length)) << body.substr(0, c.length);
    }
}

TEST(EveryRecord, AValueOfTheWrongTypeIsNamedAtEachField) {
    Bodies bodies;
    for (const auto& d : every_record()) {
        SCOPED_TRACE(d.desc().name);
        const auto& fields = d.desc().fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& f = fields[i];
            SCOPED_TRACE(f.key);
            // A literal: its position is the same under both rules.
            const std::string_view wrong = f.kind == FieldKind::Bool ? "\"x\"" : "true";
            size_t end = 0;
            // Field i is swapped and none skipped. end is where the inserted literal ends, the
            // column the refusal must name: for true, 4 past the colon.
            const std::string text = body_with(bodies, d, fields.size(), i, wrong, &end);
            const std::string got = failure(d, text);
            if (f.kind == FieldKind::Enum || f.read) {
                // Its own reader words the refusal; it is still a refusal.
                EXPECT_NE(got, "read") << text;
                continue;
            }
            // A Bool field would accept true, so it gets "x" instead and the message names a
            // string.
            const std::string found = f.kind == FieldKind::Bool ? "string \"x\"" : "boolean `true`";
            EXPECT_EQ(got, at("invalid type: " + found + ", expected " + expected_name(f), end)) << text;
        }
    }
}

// Each field is left out in turn, with nothing swapped. A missing required field is named at the
// closing brace, the last byte, whose column is the text's length. Leaving out an optional field
// still reads.
TEST(EveryRecord, EachMissingRequiredKeyIsNamedAfterTheBody) {
    Bodies bodies;
    for (const auto& d : every_record()) {
        SCOPED_TRACE(d.desc().name);
        const auto& fields = d.desc().fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string text = body_with(bodies, d, i, fields.size(), "");
            const std::string want =
                fields[i].required ? at("missing field `" + std::string(fields[i].key) + "`", text.size()) : "read";
            EXPECT_EQ(failure(d, text), want) << text;
        }
    }
}

}  // namespace
}  // namespace tellsar::models
