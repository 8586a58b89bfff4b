// PelmoraRealtime: fixed endpoints of the separate market-data service. The
// getters read neither `this` nor arguments, so they answer on the prototype too.
#include <string_view>

#include "addon/classes.h"
#include "napi/convert.h"

namespace tellsar::addon {

namespace {

struct PelmoraRealtime {};

// Hosts under a reserved test domain until the broker's own are configured;
// the library never connects to them.
constexpr std::string_view kMarketDataRestUrl = "https://md.tsar.test/marketdata";
constexpr std::string_view kMarketDataWsUrl = "wss://mdstream.tsar.test/marketdata";
static_assert(kMarketDataRestUrl.size() == 31);
static_assert(kMarketDataWsUrl.size() == 35);

napi_value constant(napi_env env, std::string_view url) {
    return napi::guarded(env, [&] { return napi::make_string(env, url); });
}

napi_value rest_url(napi_env env, napi_callback_info) { return constant(env, kMarketDataRestUrl); }
napi_value ws_url(napi_env env, napi_callback_info) { return constant(env, kMarketDataWsUrl); }

napi_value construct(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&] {
        return wrap_new<PelmoraRealtime>(env, info, kPelmoraRealtimeTag, "Failed to initialize class `PelmoraRealtime`");
    });
}

}  // namespace

const napi::ClassTag kPelmoraRealtimeTag{{0x7e11a5d6c3b24f01ULL, 0x9a0f3c2b5d4e6f04ULL},
                                         "PelmoraRealtime"};

void register_pelmora_realtime() {
    using napi::PropertyKind;
    napi::register_class("PelmoraRealtime", "PelmoraRealtime",
                         {{nullptr, PropertyKind::Constructor, construct},
                          {"realtimeRestUrl", PropertyKind::Getter, rest_url},
                          {"realtimeWsNormalUrl", PropertyKind::Getter, ws_url},
                          {"realtimeWsSpeedUrl", PropertyKind::Getter, ws_url}});
}

}  // namespace tellsar::addon
