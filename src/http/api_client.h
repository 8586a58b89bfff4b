// The HTTP client of one login state: agent, base URL and bearer token.
#pragma once

#include <string>

namespace tellsar::http {

class ApiClient {
public:
    explicit ApiClient(std::string base_url) : base_url(std::move(base_url)) {}

    // The agent (connection pool, TLS) comes with the HTTP layer.
    std::string base_url;  // never changed; a request URL is base_url + path
    std::string token;     // empty until login
};

}  // namespace tellsar::http
