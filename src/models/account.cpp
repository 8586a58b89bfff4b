/*
 * Describes Account's JSON fields for the record reader and reads a JSON array of accounts.
 */
#include "models/account.h"

namespace tellsar::models {

const json::RecordDesc& Account::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&Account::branchName>("branchName"),
        json::field<&Account::account>("account"),
        json::field<&Account::accountType>("type", "accountType"),
        json::field<&Account::sMark>("sMark"),
        json::field<&Account::name>("name"),
    };
    static constexpr json::RecordDesc desc{"Account", fields};
    return desc;
}

Result<std::vector<Account>, json::JsonError> read_account_list(json::Reader& r) {
    std::vector<Account> out;
    // On a read error the partly filled list is dropped and only the error is returned.
    if (auto e = json::read_list_into(r, json::list_desc<std::vector<Account>>(), &out); !e)
        return fail(std::move(e).error());
    return out;
}

}  // namespace tellsar::models
