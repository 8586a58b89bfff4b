// The login guard and the core error texts.
#include <gtest/gtest.h>

#include "sdk/error.h"
#include "sdk/guard.h"

namespace tellsar::sdk {
namespace {

// One guard case: the token set on the client, the agreement map entries, the account to check,
// and the expected message.
struct GuardCase {
    const char* name;
    std::string token;
    std::vector<std::pair<std::string, bool>> agreements;
    std::string account;
    std::string error;  // empty: passes
};

// Makes gtest print the case name instead of the struct's bytes when a case fails.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, RefusesOrPasses) {
    const GuardCase& c = GetParam();
    SdkHandler handler("http://127.0.0.1:9");
    handler.client.token = c.token;
    for (const auto& [account, signed_] : c.agreements) handler.agreements[account] = signed_;
    // A snapshot taken before the check, so the test can confirm the guard changes neither the
    // agreements map nor the token.
    const auto before = handler.agreements;

    auto r = check_login_and_agreement(handler, c.account);
    if (c.error.empty()) {
        EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.error);
        // Both kinds of refusal surface with the GenericFailure code.
        EXPECT_EQ(r.error().code, "GenericFailure");
    }
    EXPECT_EQ(handler.agreements, before);
    EXPECT_EQ(handler.client.token, c.token);
}

const std::vector<std::pair<std::string, bool>> kSigned = {{"9801234", true}, {"9805678", false}};

// Without a token the login refusal comes first, even for a signed account. With a token, only an
// exact key mapped to true passes. A leading space, a prefix, a different letter case, an empty
// account, a false entry or no entry each give the agreement refusal.
INSTANTIATE_TEST_SUITE_P(
    Accounts, GuardTest,
    ::testing::Values(
        GuardCase{"before_login_even_for_a_signed_account", "", kSigned, "9801234", "Not Login Error"},
        GuardCase{"before_login_unknown_account", "", {}, "x", "Not Login Error"},
        GuardCase{"signed_account_passes", "tok", kSigned, "9801234", ""},
        GuardCase{"mapped_to_false", "tok", kSigned, "9805678", "A00007: agreement not signed"},
        GuardCase{"not_recorded", "tok", kSigned, "9800000", "A00007: agreement not signed"},
        GuardCase{"empty_map_after_failed_agreement_step", "tok", {}, "9801234",
                  "A00007: agreement not signed"},
        GuardCase{"surrounding_space", "tok", kSigned, " 9801234", "A00007: agreement not signed"},
        GuardCase{"prefix_only", "tok", kSigned, "980123", "A00007: agreement not signed"},
        GuardCase{"letter_case", "tok", {{"ab12", true}}, "AB12", "A00007: agreement not signed"},
        GuardCase{"empty_account", "tok", kSigned, "", "A00007: agreement not signed"}),
    [](const auto& info) { return std::string(info.param.name); });

// For each fixed variant, text() gives the message and debug_string() matches kind_name.
// Converting to the generic Error keeps the text and sets the GenericFailure code.
TEST(SdkErrorText, FixedTextsOfEachVariant) {
    using K = SdkError::Kind;
    const std::string hint =
        "response parse Error, use env variable \"PELMORA_DEBUG=true\" in command line to see what "
        "happened";
    const std::pair<K, std::string> cases[] = {
        {K::NotLoginError, "Must Login First"},
        {K::GetParseError, "A00001: " + hint},
        {K::PostParseError, "A00002: " + hint},
        {K::CertNameAndPersonalIDNotMatchError, "A00003: Cert and User ID not match"},
        {K::ParseResponseError, "A00004: response error"},
        {K::TransactionParamError, "A00005: parameter should be 0d|3d|1m|3m"},
        {K::DateFormatError, "A00006: date format error, date should be formatted as yyyy-MM-dd"},
        {K::AgreementNotSignedError, "A00007: agreement not signed"},
    };
    for (const auto& [kind, text] : cases) {
        const SdkError e = SdkError::of(kind);
        EXPECT_EQ(e.text(), text) << kind_name(kind);
        EXPECT_EQ(e.debug_string(), kind_name(kind));
        const Error generic = e;
        EXPECT_EQ(generic.message, text);
        EXPECT_EQ(generic.code, "GenericFailure");
    }
}

TEST(SdkErrorText, WrappedErrorsShowTheirOwnText) {
    // Wrapped errors show the inner message as their text, and debug_string puts the inner error's
    // name inside the variant name.
    const SdkError cert = SdkError::cert_error("Cert password incorrect", "CertPasswordError");
    EXPECT_EQ(cert.text(), "Cert password incorrect");
    EXPECT_EQ(cert.debug_string(), "CertError(CertPasswordError)");

    const SdkError order = SdkError::order_object_error("O00001: x", "QuantityError(0)");
    EXPECT_EQ(order.text(), "O00001: x");
    EXPECT_EQ(order.debug_string(), "OrderObjectError(QuantityError(0))");

    // json_error appends " at line L column C" to the message. With line and column both 0, as in
    // the EOF case, the text is the message alone.
    EXPECT_EQ(SdkError::json_error("missing field `token`", 1, 2, "Error").text(),
              "missing field `token` at line 1 column 2");
    EXPECT_EQ(SdkError::json_error("EOF while parsing a value", 0, 0, "Error").text(),
              "EOF while parsing a value");
}

}  // namespace
}  // namespace tellsar::sdk
