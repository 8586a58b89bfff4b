/*
 * Describes the twelve summary fields for the JSON record reader, and reads an answer's optional
 * accountSummary member through a holder record of one field. The holder's descriptor is the only
 * place that names the answer's key.
 */
#include "models/account_summary.h"

#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

const json::RecordDesc& AccountSummary::json_desc() {
    using T = AccountSummary;
    // Static constexpr: the table is built once, and every call returns the same descriptor.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::marginPositionMarketValueSum>("marginPositionMarketValueSum"),
        json::field<&T::shortPositionMarketValueSum>("shortPositionMarketValueSum"),
        json::field<&T::shortCollateralSum>("shortCollateralSum"),
        json::field<&T::marginLimit>("marginLimit"),
        json::field<&T::shortLimit>("shortLimit"),
        json::field<&T::guaranteeAmountSum>("guaranteeAmountSum"),
        json::field<&T::marginAmountSum>("marginAmountSum"),
        json::field<&T::shortAmountSum>("shortAmountSum"),
        json::field<&T::accountMaintenanceRate>("accountMaintenanceRate"),
        json::field<&T::settlementToday>("settlementToday"),
        json::field<&T::settlementYesterday>("settlementYesterday"),
        json::field<&T::settlementNet>("settlementNet"),
    };
    static constexpr json::RecordDesc desc{"AccountSummary", fields};
    return desc;
}

namespace {

// The field as an answer declares it, so the null rule is the record reader's.
struct SummaryHolder {
    // Declared optional, so an answer without a usable summary reads as an empty optional rather
    // than an error, as the record reader decides.
    std::optional<AccountSummary> accountSummary;
    static const json::RecordDesc& json_desc() {
        static constexpr json::FieldDesc fields[] = {
            json::field<&SummaryHolder::accountSummary>("accountSummary"),
        };
        static constexpr json::RecordDesc desc{"SummaryHolder", fields};
        return desc;
    }
};

}  // namespace

Result<std::optional<AccountSummary>, json::JsonError> read_optional_account_summary(json::Reader& r) {
    // The holder type and its member pointer tell read_wrapper_value which single field to read
    // and hand back.
    return read_wrapper_value<SummaryHolder, &SummaryHolder::accountSummary>(r);
}

}  // namespace tellsar::models
