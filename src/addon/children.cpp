// Stock and Accounting: constructors, finalizers and the shared method prologue.
#include "addon/accounting_queries.h"
#include "addon/classes.h"
#include "addon/methods.h"
#include "addon/statement_queries.h"
#include "addon/stock_orders.h"
#include "addon/stock_queries.h"

namespace tellsar::addon {

namespace {

// Objects made by JavaScript get a native object without login state; while
// the CoreSdk constructor creates one, it attaches its own instead.
template <class Native>
napi_value construct_child(napi_env env, napi_callback_info info, const napi::ClassTag& tag) {
    if (napi::factory_flag()) return nullptr;
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto args = napi::get_args<0>(env, info);
        if (!args) return fail(std::move(args).error());
        auto* native = new Native{};
        napi_status s = napi::wrap_native(env, args->self, native, tag);
        if (s != napi_ok) {
            delete native;
            return fail(napi::status_error(s, "Failed to initialize class `constructor`"));
        }
        return args->self;
    });
}

napi_value construct_stock(napi_env env, napi_callback_info info) {
    return construct_child<JsStock>(env, info, kStockTag);
}

napi_value construct_accounting(napi_env env, napi_callback_info info) {
    return construct_child<JsAccounting>(env, info, kAccountingTag);
}

template <MethodName Name, const auto& M>
constexpr napi::PropertySpec stock_query() {
    return {Name.text, napi::PropertyKind::Method, method<JsStock, kStockTag, M>};
}

template <MethodName Name, const auto& M>
constexpr napi::PropertySpec accounting_query() {
    return {Name.text, napi::PropertyKind::Method, method<JsAccounting, kAccountingTag, M>};
}

}  // namespace

const napi::ClassTag kStockTag{{0x51d7a0c93e6b4f28ULL, 0xb4c2e97a1d0f3625ULL}, "JsStock"};
const napi::ClassTag kAccountingTag{{0x0a2f6e4d8c1b3957ULL, 0xe7d94b1c2a6f8035ULL}, "JsAccounting"};

Result<sdk::HandlerShare> handler_of(const sdk::HandlerShare& share) {
    if (!share) return fail("should have sdk_handler");
    return share;
}

Result<napi_value> refuse_unavailable(const std::string& name) {
    return fail("`" + name + "` is not available in this version");
}

void register_stock() {
    napi::register_class("JsStock", "Stock",
                         {
                             {nullptr, napi::PropertyKind::Constructor, construct_stock},
                             stock_query<"filledDetailHistory", stock::kFilledDetailHistory>(),
                             stock_query<"filledHistory", stock::kFilledHistory>(),
                             stock_query<"getFilled", stock::kGetFilled>(),
                             stock_query<"getFilledDetail", stock::kGetFilledDetail>(),
                             stock_query<"getOrderResults", stock::kGetOrderResults>(),
                             stock_query<"marginQuota", stock::kMarginQuota>(),
                             stock_query<"modifyPrice", stock::kModifyPrice>(),
                             stock_query<"modifyVolume", stock::kModifyVolume>(),
                             stock_query<"orderHistory", stock::kOrderHistory>(),
                             stock_query<"placeOrder", stock::kPlaceOrder>(),
                             stock_query<"queryAttentionStock", stock::kQueryAttentionStock>(),
                             stock_query<"queryDispositionStock", stock::kQueryDispositionStock>(),
                             stock_query<"shortDaytradeQuota", stock::kShortDaytradeQuota>(),
                         });
}

void register_accounting() {
    napi::register_class("JsAccounting", "Accounting",
                         {
                             {nullptr, napi::PropertyKind::Constructor, construct_accounting},
                             accounting_query<"accountStatment", accounting::kAccountStatment>(),
                             accounting_query<"accountTotalPnl", accounting::kAccountTotalPnl>(),
                             accounting_query<"bankBalance", accounting::kBankBalance>(),
                             accounting_query<"historySettlement", accounting::kHistorySettlement>(),
                             accounting_query<"inventories", accounting::kInventories>(),
                             accounting_query<"realizedProfitAndLoses", accounting::kRealizedProfitAndLoses>(),
                             accounting_query<"zazevoBalance", accounting::kZazevoBalance>(),
                             accounting_query<"todaySettlement", accounting::kTodaySettlement>(),
                             accounting_query<"todayTradeSummary", accounting::kTodayTradeSummary>(),
                         });
}

}  // namespace tellsar::addon
