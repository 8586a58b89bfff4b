// The account totals that the positions, statement and settlement answers all
// carry under "accountSummary": one record, one reader, one JavaScript shape.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"

namespace tellsar::models {

// Every total is the broker's text, passed on unparsed.
struct AccountSummary {
    std::optional<std::string> marginPositionMarketValueSum;
    std::optional<std::string> shortPositionMarketValueSum;
    std::optional<std::string> shortCollateralSum;
    std::optional<std::string> marginLimit;
    std::optional<std::string> shortLimit;
    std::optional<std::string> guaranteeAmountSum;
    std::optional<std::string> marginAmountSum;
    std::optional<std::string> shortAmountSum;
    std::optional<std::string> accountMaintenanceRate;
    std::optional<std::string> settlementToday;
    std::optional<std::string> settlementYesterday;
    std::optional<std::string> settlementNet;
    static const json::RecordDesc& json_desc();
};

// The value of an "accountSummary" key at the cursor: null gives absent, an
// object or an array gives the record. Answers that hold one declare the field
// as std::optional<AccountSummary> and need not call this themselves.
Result<std::optional<AccountSummary>, json::JsonError> read_optional_account_summary(json::Reader& r);

}  // namespace tellsar::models
