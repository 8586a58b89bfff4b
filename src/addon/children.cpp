// Stock and Accounting: constructors, finalizers and the shared method prologue.
#include "addon/classes.h"
#include "addon/methods.h"
#include "addon/stock_queries.h"

namespace tellsar::addon {

namespace {

// Objects made by JavaScript get a native object without login state; while
// the CoreSdk constructor creates one, it attaches its own instead.
template <class Native>
napi_value construct_child(napi_env env, napi_callback_info info, const napi::ClassTag& tag) {
    // While the CoreSdk constructor makes the object, nothing is wrapped, so CoreSdk can attach
    // its own native object instead.
    if (napi::factory_flag()) return nullptr;
    return napi::guarded(env, [&]() -> Result<napi_value> {
        // Zero arguments are taken; only the receiver is needed.
        auto args = napi::get_args<0>(env, info);
        if (!args) return fail(std::move(args).error());
        // A default-constructed native object carries no login state.
        auto* native = new Native{};
        napi_status s = napi::wrap_native(env, args->self, native, tag);
        // The native object is deleted here only when wrapping failed, since nothing else holds it
        // then.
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

// Each such property calls child_unavailable with the method's name as a template argument.
template <MethodName Name>
constexpr napi::PropertySpec stock_method() {
    return {Name.text, napi::PropertyKind::Method, child_unavailable<JsStock, kStockTag, Name>};
}

template <MethodName Name>
constexpr napi::PropertySpec accounting_method() {
    return {Name.text, napi::PropertyKind::Method,
            child_unavailable<JsAccounting, kAccountingTag, Name>};
}

}  // namespace

// These tags identify which native class a wrapped object holds when it is unwrapped.
const napi::ClassTag kStockTag{{0x51d7a0c93e6b4f28ULL, 0xb4c2e97a1d0f3625ULL}, "JsStock"};
const napi::ClassTag kAccountingTag{{0x0a2f6e4d8c1b3957ULL, 0xe7d94b1c2a6f8035ULL}, "JsAccounting"};

// An empty share is refused with "should have sdk_handler"; otherwise the share itself is
// returned.
Result<sdk::HandlerShare> handler_of(const sdk::HandlerShare& share) {
    if (!share) return fail("should have sdk_handler");
    return share;
}

// For example, "placeOrder" gives "`placeOrder` is not available in this version".
Result<napi_value> refuse_unavailable(const std::string& name) {
    return fail("`" + name + "` is not available in this version");
}

// Only getOrderResults is bound to a real query; every other Stock method uses child_unavailable.
void register_stock() {
    napi::register_class("JsStock", "Stock",
                         {
                             {nullptr, napi::PropertyKind::Constructor, construct_stock},
                             stock_method<"filledDetailHistory">(),
                             stock_method<"filledHistory">(),
                             stock_method<"getFilled">(),
                             stock_method<"getFilledDetail">(),
                             {"getOrderResults", napi::PropertyKind::Method,
                              method<JsStock, kStockTag, stock::kGetOrderResults>},
                             stock_method<"marginQuota">(),
                             stock_method<"modifyPrice">(),
                             stock_method<"modifyVolume">(),
                             stock_method<"orderHistory">(),
                             stock_method<"placeOrder">(),
                             stock_method<"queryAttentionStock">(),
                             stock_method<"queryDispositionStock">(),
                             stock_method<"shortDaytradeQuota">(),
                         });
}

// Every Accounting method here is bound to child_unavailable.
void register_accounting() {
    napi::register_class("JsAccounting", "Accounting",
                         {
                             {nullptr, napi::PropertyKind::Constructor, construct_accounting},
                             accounting_method<"accountStatment">(),
                             accounting_method<"accountTotalPnl">(),
                             accounting_method<"bankBalance">(),
                             accounting_method<"historySettlement">(),
                             accounting_method<"inventories">(),
                             accounting_method<"realizedProfitAndLoses">(),
                             accounting_method<"zazevoBalance">(),
                             accounting_method<"todaySettlement">(),
                             accounting_method<"todayTradeSummary">(),
                         });
}

}  // namespace tellsar::addon
