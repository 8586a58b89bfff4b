// The login state shared by a CoreSdk, its Stock and its Accounting.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "http/api_client.h"

namespace tellsar::cert {
class Cert;
}

namespace tellsar::sdk {

// The broker's trading API when the CoreSdk constructor is given no base URL.
inline constexpr std::string_view kDefaultBaseUrl = "https://tradingapi-gateway.tsar.test";
static_assert(kDefaultBaseUrl.size() == 36);

struct SdkHandler {
    std::shared_ptr<const cert::Cert> certificate;  // absent until login stores one
    http::ApiClient client;
    std::map<std::string, bool, std::less<>> agreements;  // account -> agreement signed; never cleared

    explicit SdkHandler(std::string base_url) : client(std::move(base_url)) {}
};

// Every method locks `mutex` for its whole run; the three native objects of one
// CoreSdk each hold a share, and the state goes with the last share.
struct SharedHandler {
    std::mutex mutex;
    SdkHandler state;

    explicit SharedHandler(std::string base_url) : state(std::move(base_url)) {}
};

using HandlerShare = std::shared_ptr<SharedHandler>;

}  // namespace tellsar::sdk
