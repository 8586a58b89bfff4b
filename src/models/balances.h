// The passbook balance entries and the bank balance of an account. Their
// balances are numbers on the wire, and required; the rest are texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/quick_inquiry.h"

namespace tellsar::models {

struct PassbookBalanceOutput {
    double availableBalance = 0;
    double reservedAmount = 0;
    double dedicatedAccountBalance = 0;
    std::optional<std::string> withdrawalBankCode;
    std::optional<std::string> withdrawalBank;
    std::optional<std::string> withdrawalAccount;
    std::optional<std::string> depositBankCode;
    std::optional<std::string> depositAccount;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/PassbookBalance.
struct PassbookBalanceWrapper {
    std::optional<std::vector<PassbookBalanceOutput>> balances;
    static const json::RecordDesc& json_desc();
};

// Answer of /api/Sdk/Accounting/ZaZevoBalance.
struct ZaZevoBalanceResponse {
    double balance = 0;
    double availableBalance = 0;
    std::optional<std::string> currency;
    std::optional<std::string> branchId;
    std::optional<std::string> custId;
    std::optional<std::string> bankAccount;
    static const json::RecordDesc& json_desc();
};


// The wrapper's entries, or none when it holds no list.
std::vector<PassbookBalanceOutput> take_balances(PassbookBalanceWrapper&& w);

}  // namespace tellsar::models
