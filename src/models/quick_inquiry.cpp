/*
 * Descriptor table for the quick-inquiry answer: sixteen text members, each mapped in declaration
 * order to the key of the same name.
 */
#include "models/quick_inquiry.h"

namespace tellsar::models {

// Sixteen entries, none nested and well under the 64-field limit, so these records can take the
// flat fast path in record_list_js.cpp, either in lists or through RecordKeys.
const json::RecordDesc& AccountQuickInquiryResponse::json_desc() {
    using T = AccountQuickInquiryResponse;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::unrealizedProfitLossCash>("unrealizedProfitLossCash"),
        json::field<&T::unrealizedProfitLossMargin>("unrealizedProfitLossMargin"),
        json::field<&T::unrealizedProfitLossShortSelling>("unrealizedProfitLossShortSelling"),
        json::field<&T::unrealizedProfitLossTotal>("unrealizedProfitLossTotal"),
        json::field<&T::realizedProfitLossCash>("realizedProfitLossCash"),
        json::field<&T::realizedProfitLossMargin>("realizedProfitLossMargin"),
        json::field<&T::realizedProfitLossShortSelling>("realizedProfitLossShortSelling"),
        json::field<&T::realizedProfitLossTotal>("realizedProfitLossTotal"),
        json::field<&T::dayTradingProfitLossCredit>("dayTradingProfitLossCredit"),
        json::field<&T::dayTradingProfitLossCash>("dayTradingProfitLossCash"),
        json::field<&T::netAmount>("netAmount"),
        json::field<&T::accountMaintenanceRate>("accountMaintenanceRate"),
        json::field<&T::totalProfitLossCash>("totalProfitLossCash"),
        json::field<&T::totalProfitLossMargin>("totalProfitLossMargin"),
        json::field<&T::totalProfitLossShortSelling>("totalProfitLossShortSelling"),
        json::field<&T::totalProfitLoss>("totalProfitLoss"),
    };
    // The array and desc are both constexpr statics, so the returned reference is fixed before the
    // program runs and never dangles.
    static constexpr json::RecordDesc desc{"AccountQuickInquiryResponse", fields};
    return desc;
}

}  // namespace tellsar::models
