/*
 * Describes the passbook and bank balance records to the generic JSON record code as static tables
 * that pair each member with its wire key, and takes the passbook list out of its wrapper. Each
 * table is a function-local static constexpr, so it is built at compile time and every call
 * returns the same object.
 */
#include "models/balances.h"

#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

const json::RecordDesc& PassbookBalanceOutput::json_desc() {
    using T = PassbookBalanceOutput;
    // The keys spell the member names exactly. An entry left out of this list is neither read nor
    // written for the record.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::availableBalance>("availableBalance"),
        json::field<&T::reservedAmount>("reservedAmount"),
        json::field<&T::dedicatedAccountBalance>("dedicatedAccountBalance"),
        json::field<&T::withdrawalBankCode>("withdrawalBankCode"),
        json::field<&T::withdrawalBank>("withdrawalBank"),
        json::field<&T::withdrawalAccount>("withdrawalAccount"),
        json::field<&T::depositBankCode>("depositBankCode"),
        json::field<&T::depositAccount>("depositAccount"),
    };
    static constexpr json::RecordDesc desc{"PassbookBalanceOutput", fields};
    return desc;
}

// The wrapper has one member, the whole list, so its answer is an object with a single "balances"
// key.
const json::RecordDesc& PassbookBalanceWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&PassbookBalanceWrapper::balances>("balances"),
    };
    static constexpr json::RecordDesc desc{"PassbookBalanceWrapper", fields};
    return desc;
}

const json::RecordDesc& ZaZevoBalanceResponse::json_desc() {
    using T = ZaZevoBalanceResponse;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::balance>("balance"),
        json::field<&T::availableBalance>("availableBalance"),
        json::field<&T::currency>("currency"),
        json::field<&T::branchId>("branchId"),
        json::field<&T::custId>("custId"),
        json::field<&T::bankAccount>("bankAccount"),
    };
    static constexpr json::RecordDesc desc{"ZaZevoBalanceResponse", fields};
    return desc;
}

std::vector<PassbookBalanceOutput> take_balances(PassbookBalanceWrapper&& w) {
    // Moves the entries out of the wrapper. An absent list gives an empty vector, so a caller
    // cannot tell it from an empty one.
    return value_or_empty(std::move(w.balances));
}

}  // namespace tellsar::models
