// Accounting: the balance, position and statement methods of a login.
#include "addon/accounting_queries.h"
#include "addon/classes.h"
#include "addon/method_frame.h"
#include "addon/statement_queries.h"

namespace tellsar::addon {

namespace {

// Binds query description M to the method template with JsAccounting and its tag, so each property
// below is one instantiation.
template <const auto& M>
constexpr napi_callback accounting_method = method<JsAccounting, kAccountingTag, M>;

}  // namespace

// Identifies wrapped native objects as JsAccounting when they are unwrapped; the name goes with
// the 128-bit tag.
const napi::ClassTag kAccountingTag{{0x0a2f6e4d8c1b3957ULL, 0xe7d94b1c2a6f8035ULL}, "JsAccounting"};

void register_accounting() {
    using napi::PropertyKind;
    using namespace accounting;
    // Registered as "Accounting" in JavaScript; the constructor makes an object with no login
    // attached, and method names keep their exposed spelling, such as "accountStatment".
    napi::register_class("JsAccounting", "Accounting",
                         {
                             {nullptr, PropertyKind::Constructor, construct_unattached<JsAccounting, kAccountingTag>},
                             {"accountStatment", PropertyKind::Method, accounting_method<kAccountStatment>},
                             {"accountTotalPnl", PropertyKind::Method, accounting_method<kAccountTotalPnl>},
                             {"bankBalance", PropertyKind::Method, accounting_method<kBankBalance>},
                             {"historySettlement", PropertyKind::Method, accounting_method<kHistorySettlement>},
                             {"inventories", PropertyKind::Method, accounting_method<kInventories>},
                             {"realizedProfitAndLoses", PropertyKind::Method,
                              accounting_method<kRealizedProfitAndLoses>},
                             {"zazevoBalance", PropertyKind::Method, accounting_method<kZazevoBalance>},
                             {"todaySettlement", PropertyKind::Method, accounting_method<kTodaySettlement>},
                             {"todayTradeSummary", PropertyKind::Method, accounting_method<kTodayTradeSummary>},
                         });
}

}  // namespace tellsar::addon
