/*
 * Logs in through a fixed sequence. It loads the certificate, posts the national ID with the MD5
 * pin, then posts the returned token with the certificate serial. It stores the bearer token and
 * national ID on the client, and finally records each account's agreement status in the handler's
 * map. All of this runs under the shared handler's lock. For the whole sequence, LoginSecrets
 * masks the login's secrets in the client's records, and it masks them again in any returned
 * exchange error. The json_desc functions describe each response record's fields to the JSON
 * reader and the HTTP calls.
 */
#include "sdk/login.h"

#include <openssl/evp.h>

#include <mutex>

#include "cert/cert.h"
#include "common/hex.h"
#include "http/http.h"
#include "http/text.h"
#include "sdk/request_body.h"

namespace tellsar::sdk {

// The static descriptor is built once, so the returned reference stays valid for every caller; the
// other descriptors follow the same pattern.
const json::RecordDesc& LoginFirstStepResponse::json_desc() {
    static constexpr json::FieldDesc fields[] = {json::field<&LoginFirstStepResponse::token>("token")};
    static constexpr json::RecordDesc desc{"LoginFirstStepResponse", fields};
    return desc;
}

const json::RecordDesc& LoginResponse::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&LoginResponse::authToken>("authToken"),
        json::field<&LoginResponse::accountInfos>("accountInfos"),
    };
    static constexpr json::RecordDesc desc{"LoginResponse", fields};
    return desc;
}

const json::RecordDesc& ProgramTradingAgreementStatus::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&ProgramTradingAgreementStatus::account>("account"),
        json::field<&ProgramTradingAgreementStatus::statusCode>("statusCode"),
    };
    static constexpr json::RecordDesc desc{"ProgramTradingAgreementStatus", fields};
    return desc;
}

const json::RecordDesc& ProgramTradingAgreementWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&ProgramTradingAgreementWrapper::data>("data"),
    };
    static constexpr json::RecordDesc desc{"ProgramTradingAgreementWrapper", fields};
    return desc;
}

std::string md5_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest sets len to the digest size, 16 bytes for MD5, so the hex text is 32 characters.
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    return hex::encode(std::span<const std::uint8_t>(digest, len));
}

Result<std::vector<ProgramTradingAgreementStatus>> fetch_program_trading_agreements(SdkHandler& handler) {
    // Passes no account (std::nullopt), unlike the account calls; the wrapper's data array is
    // returned unfiltered.
    auto response = http::http_get(handler.client, "/api/Sdk/User/ProgramTradingAgreementStatus", "",
                                   std::nullopt, &ProgramTradingAgreementWrapper::json_desc());
    if (!response) return fail(std::move(response).error());
    auto wrapper = json::read_body<ProgramTradingAgreementWrapper>(response->body);
    if (!wrapper) return fail(std::move(wrapper).error());
    return std::move(wrapper.value().data);
}

namespace {

// The login's own secrets (the national ID, the pin and the password) are
// hidden in every record and error of its exchanges from its start, whatever
// its outcome, and no longer once it ends: then only a stored national ID is.
// A password under 4 bytes is hidden under its key only: searched for in
// texts, it would hide most of them (and it is found by a guess anyway).
class LoginSecrets {
public:
    LoginSecrets(http::ApiClient& client, std::string_view national_id, std::string_view pin,
                 std::string_view password)
        : client_(client) {
        // Assignment replaces any values left from an earlier exchange, so only this login's
        // secrets are searched for.
        client_.hidden_values = {std::string(national_id), std::string(pin)};
        // For example, a 3-byte password is not added to the list.
        if (password.size() >= kShortestSearched) client_.hidden_values.emplace_back(password);
    }
    // Runs on every exit, early error returns included, which is what ends the masking when the
    // login finishes.
    ~LoginSecrets() { client_.hidden_values.clear(); }
    LoginSecrets(const LoginSecrets&) = delete;
    LoginSecrets& operator=(const LoginSecrets&) = delete;

    // The error as the log would show it: a broker's text read back into an
    // error (a reader's message quotes the value it refused) keeps no secret.
    Error hidden(Error error) const {
        // Masks with the national ID as the client holds it at that moment, plus the listed
        // secrets. When masked_line yields nothing, the message stays as it was.
        const http::Masking masking{nullptr, client_.national_id, client_.hidden_values};
        if (auto shown = http::masked_line({}, error.message, masking)) error.message = std::move(*shown);
        return error;
    }

private:
    static constexpr std::size_t kShortestSearched = 4;
    http::ApiClient& client_;
};

Result<std::vector<models::Account>> login_exchanges(SdkHandler& handler, const std::string& national_id,
                                                     const std::string& pin, const std::string& cert_no) {
    // The first step's answer carries the token that the second step must send back.
    auto first = http::http_post_json(handler.client, "/api/Sdk/Auth/Login/Primary",
                                      string_object({{"nationalId", national_id}, {"pin", pin}}),
                                      std::nullopt, &LoginFirstStepResponse::json_desc());
    if (!first) return fail(std::move(first).error());
    auto first_answer = json::read_body<LoginFirstStepResponse>(first->body);
    if (!first_answer) return fail(std::move(first_answer).error());

    auto second = http::http_post_json(
        handler.client, "/api/Sdk/Auth/Login/Secondary",
        string_object({{"nationalId", national_id}, {"token", first_answer->token}, {"certNo", cert_no}}),
        std::nullopt, &LoginResponse::json_desc());
    if (!second) return fail(std::move(second).error());
    auto login = json::read_body<LoginResponse>(second->body);
    if (!login) return fail(std::move(login).error());

    // Stored only after both steps succeed, so a login that fails in either step leaves the
    // earlier token in place.
    handler.client.token = std::move(login->authToken);
    // Kept for the {{idno}} placeholder in register_api_auth and for masking records after the
    // login ends.
    handler.client.national_id = national_id;

    // If this fetch fails, the login reports an error even though the new token is already stored.
    auto agreements = fetch_program_trading_agreements(handler);
    if (!agreements) return fail(std::move(agreements).error());
    // insert_or_assign overwrites an account seen before, and nothing is removed, so accounts
    // missing from this answer keep their earlier status. For example, statusCode 3 stores true
    // and any other code stores false.
    for (const auto& status : agreements.value())
        handler.agreements.insert_or_assign(status.account.value_or(std::string()),
                                            status.statusCode == kAgreementSigned);
    return std::move(login->accountInfos);
}

}  // namespace

Result<std::vector<models::Account>> perform_login(SharedHandler& shared, const std::string& national_id,
                                                   const std::string& password,
                                                   const std::string& cert_path,
                                                   const std::optional<std::string>& cert_password) {
    // The lock covers the certificate load and all three exchanges, so no other call on the same
    // CoreSdk runs in between.
    std::lock_guard lock(shared.mutex);
    SdkHandler& handler = shared.state;
    const std::string pin = md5_hex(password);
    // Built before any request, so every exchange is masked. Its destructor runs only after the
    // return value, including hidden(), has been produced.
    const LoginSecrets secrets(handler.client, national_id, pin, password);

    auto cert = cert::load_cert(cert_path, cert_password.value_or(national_id), national_id);
    // Certificate errors become plain errors from their text and do not pass through hidden().
    if (!cert) return fail(Error{cert.error().text()});
    const std::string cert_no = cert::cert_serial_hex(*cert.value());
    // Replaced before the exchanges, so a login that then fails still leaves the new certificate
    // stored.
    handler.certificate = std::move(cert).value();  // before any request

    auto accounts = login_exchanges(handler, national_id, pin, cert_no);
    // Only exchange errors are masked, because the broker's replies can quote the secrets.
    if (!accounts) return fail(secrets.hidden(std::move(accounts).error()));
    return accounts;
}

}  // namespace tellsar::sdk
