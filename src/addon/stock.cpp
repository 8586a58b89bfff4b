// Stock: the order and stock-information methods of a login.
#include "addon/classes.h"
#include "addon/method_frame.h"
#include "addon/stock_orders.h"
#include "addon/stock_queries.h"

namespace tellsar::addon {

namespace {

// Binds one request descriptor M to the shared method frame for JsStock. M is a reference template
// parameter, so it must name an object with static storage, such as the inline constexpr
// descriptors of stock_queries.h and stock_orders.h.
template <const auto& M>
constexpr napi_callback stock_method = method<JsStock, kStockTag, M>;

}  // namespace

// The tag goes by reference into construct_unattached and into each stock_method, so the
// constructor and all the methods share this one object.
const napi::ClassTag kStockTag{{0x51d7a0c93e6b4f28ULL, 0xb4c2e97a1d0f3625ULL}, "JsStock"};

void register_stock() {
    using napi::PropertyKind;
    // Registered under the name "JsStock" with "Stock" as its second name. The thirteen methods,
    // listed alphabetically, are ten one-GET queries and three order methods (placeOrder,
    // modifyPrice, modifyVolume), and each is its own instantiation of stock_method.
    napi::register_class("JsStock", "Stock",
                         {
                             {nullptr, PropertyKind::Constructor, construct_unattached<JsStock, kStockTag>},
                             {"filledDetailHistory", PropertyKind::Method, stock_method<stock::kFilledDetailHistory>},
                             {"filledHistory", PropertyKind::Method, stock_method<stock::kFilledHistory>},
                             {"getFilled", PropertyKind::Method, stock_method<stock::kGetFilled>},
                             {"getFilledDetail", PropertyKind::Method, stock_method<stock::kGetFilledDetail>},
                             {"getOrderResults", PropertyKind::Method, stock_method<stock::kGetOrderResults>},
                             {"marginQuota", PropertyKind::Method, stock_method<stock::kMarginQuota>},
                             {"modifyPrice", PropertyKind::Method, stock_method<stock::kModifyPrice>},
                             {"modifyVolume", PropertyKind::Method, stock_method<stock::kModifyVolume>},
                             {"orderHistory", PropertyKind::Method, stock_method<stock::kOrderHistory>},
                             {"placeOrder", PropertyKind::Method, stock_method<stock::kPlaceOrder>},
                             {"queryAttentionStock", PropertyKind::Method, stock_method<stock::kQueryAttentionStock>},
                             {"queryDispositionStock", PropertyKind::Method,
                              stock_method<stock::kQueryDispositionStock>},
                             {"shortDaytradeQuota", PropertyKind::Method, stock_method<stock::kShortDaytradeQuota>},
                         });
}

}  // namespace tellsar::addon
