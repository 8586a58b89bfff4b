/*
 * Writes the order and sign request bodies as compact JSON, builds the custDate and custTime
 * stamps from the local clock, and parses price texts strictly. Serialization emits members in a
 * fixed order and leaves out unset optionals. Enum fields go through request_code, and the market
 * type goes through its own writer. Price parsing accepts one sign, then a decimal literal or inf,
 * infinity or nan. It hands decimal literals to the JSON reader's conversion.
 */
#include "sdk/order_request.h"

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "json/writer.h"

namespace tellsar::sdk {

namespace {

void optional_member(json::ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
    if (v) w.string_member(key, *v);
}

// The second argument must already be lower case, and only ASCII A to Z is folded: "InF" matches
// "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional point and at least one digit, then an optional
// exponent with at least one digit.
bool is_decimal_literal(std::string_view s) {
    size_t i = 0;
    // Digits are counted on both sides of the point together. So ".5" and "5." pass with one digit
    // each, while "." alone fails.
    size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent needs at least one digit after its optional sign: "1e+5" passes, while "1e" and
    // "1e-" fail.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    // Any trailing character fails, as in "1.5x" or " 1".
    return i == s.size();
}

void two_digits(std::string& out, int v) {
    // Writes the last two decimal digits of a non-negative v: 26 gives "26", 7 gives "07".
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::string serialize_order_request(const OrderRequest& r) {
    using models::request_code;
    json::ObjectWriter w;
    w.open();
    optional_member(w, "orderDate", r.orderDate);
    w.string_member("symbol", r.symbol);
    w.string_member("buySell", request_code(r.buySell));
    models::write_market_type_field(w, r.marketType);
    w.string_member("orderType", request_code(r.orderType));
    if (r.timeInForce) w.string_member("timeInForce", request_code(*r.timeInForce));
    w.string_member("priceType", request_code(r.priceType));
    w.double_member("price", r.price);
    w.integer_member("quantity", r.quantity);
    w.string_member("custDate", r.custDate);
    w.string_member("custTime", r.custTime);
    if (r.isPreOrder) w.bool_member("isPreOrder", *r.isPreOrder);
    optional_member(w, "orderNo", r.orderNo);
    // Written as the enum's number: 1, 2 or 3.
    w.integer_member("action", static_cast<int64_t>(r.action));
    return std::move(w).close();
}

std::string serialize_sign_request(const SignRequest& r) {
    json::ObjectWriter w;
    w.open();
    models::write_market_type_field(w, r.marketType);
    w.string_member("signCode", r.signCode);
    w.integer_member("signType", r.signType);
    optional_member(w, "pkcs1", r.pkcs1);
    optional_member(w, "pkcs7", r.pkcs7);
    optional_member(w, "base64Data", r.base64Data);
    w.string_member("force", r.force);
    optional_member(w, "sales", r.sales);
    optional_member(w, "subAcct", r.subAcct);
    return std::move(w).close();
}

CustStamp cust_stamp(const timespec& now) {
    tm local{};
    // localtime_r converts with the local time zone into a caller-owned tm, so concurrent calls
    // share no buffer.
    localtime_r(&now.tv_sec, &local);
    CustStamp s;
    const int year = local.tm_year + 1900;
    s.date.reserve(8);
    // The year is split into century and rest: 2026 becomes "20" then "26".
    two_digits(s.date, year / 100);
    two_digits(s.date, year % 100);
    // tm_mon counts from 0, so January is written as "01".
    two_digits(s.date, local.tm_mon + 1);
    two_digits(s.date, local.tm_mday);
    // For example, tv_nsec 27,500,000 gives 27 ms, written as "0" then "27". So 15:45:01.027
    // becomes "154501027", nine characters.
    const int millis = static_cast<int>(now.tv_nsec / 1000000);
    s.time.reserve(9);
    two_digits(s.time, local.tm_hour);
    two_digits(s.time, local.tm_min);
    two_digits(s.time, local.tm_sec);
    s.time.push_back(static_cast<char>('0' + millis / 100));
    two_digits(s.time, millis % 100);
    return s;
}

CustStamp cust_stamp_now() {
    timespec now{};
    // Wall-clock time, so the stamp follows any change to the system clock.
    clock_gettime(CLOCK_REALTIME, &now);
    return cust_stamp(now);
}

Result<double> parse_price_text(std::string_view text) {
    if (text.empty()) return fail("cannot parse float from empty string");
    bool negative = false;
    std::string_view rest = text;
    // Only one sign is taken, so "+-1" fails. A lone "-" leaves an empty rest, which fails as an
    // invalid literal.
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    double value;
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(rest, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_literal(rest)) {
        // A conversion that reports failure yields an infinity. The sign is applied afterward, so
        // "-" with such a literal gives negative infinity.
        if (!json::decimal_to_double(rest.data(), rest.data() + rest.size(), value))
            value = std::numeric_limits<double>::infinity();
    } else {
        return fail("invalid float literal");
    }
    // The sign is applied to every accepted form, infinities and NaN included.
    return negative ? -value : value;
}

}  // namespace tellsar::sdk
