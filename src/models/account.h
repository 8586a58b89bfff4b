// The trading account record: listed by the login answer, handed to
// JavaScript, and taken back as the first argument of every account method.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"

namespace tellsar::models {

struct Account {
    std::optional<std::string> branchName;
    std::string account;                      // the only field the system uses
    std::optional<std::string> accountType;   // JSON key "type"
    std::optional<std::string> sMark;
    std::optional<std::string> name;

    static const json::RecordDesc& json_desc();
    bool operator==(const Account&) const = default;
};

// A JSON array of account records at the reader's cursor.
Result<std::vector<Account>, json::JsonError> read_account_list(json::Reader& r);

}  // namespace tellsar::models
