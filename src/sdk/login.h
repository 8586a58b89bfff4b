// Login: the certificate, two identity exchanges, the bearer token and the
// program-trading agreement status of every account.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "json/record.h"
#include "models/account.h"
#include "sdk/handler.h"

namespace tellsar::sdk {

struct LoginFirstStepResponse {
    std::string token;
    static const json::RecordDesc& json_desc();
};

struct LoginResponse {
    std::string authToken;
    std::vector<models::Account> accountInfos;
    static const json::RecordDesc& json_desc();
};

struct ProgramTradingAgreementStatus {
    std::optional<std::string> account;
    int32_t statusCode = 0;
    static const json::RecordDesc& json_desc();
};

struct ProgramTradingAgreementWrapper {
    std::vector<ProgramTradingAgreementStatus> data;
    static const json::RecordDesc& json_desc();
};

// The agreement status code that means signed.
inline constexpr int32_t kAgreementSigned = 3;

// Lower-case hexadecimal MD5 of the bytes: the first step's "pin".
std::string md5_hex(std::string_view bytes);

// Holds the handler's lock across all three exchanges. Without a certificate
// password the national ID opens the file.
Result<std::vector<models::Account>> perform_login(SharedHandler& shared, const std::string& national_id,
                                                   const std::string& password,
                                                   const std::string& cert_path,
                                                   const std::optional<std::string>& cert_password);

// The caller holds the handler's lock.
Result<std::vector<ProgramTradingAgreementStatus>> fetch_program_trading_agreements(SdkHandler& handler);

}  // namespace tellsar::sdk
