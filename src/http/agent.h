// The HTTP agent behind an ApiClient: one libcurl easy handle, kept for the
// client's life so its connection and TLS session serve every request.
#pragma once

#include <curl/curl.h>

#include <string>

#include "http/http.h"

namespace tellsar::http {

inline constexpr int kMaxRedirects = 5;
inline constexpr long kConnectTimeoutMs = 30'000;
inline constexpr const char* kUserAgent = "tellsar-sdk/1.0";

class Agent {
public:
    Agent();
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sends once. Redirects to the same scheme, host and port are followed
    // (at most 5, the method and body kept); any other redirect is the answer.
    Outcome send(const Request& request);

    void set_ca_file(std::string pem_path);

    // Takes back a body that send() returned once it has been read: the next
    // answer lands in its room instead of in fresh pages grown by doubling.
    void give_back(std::string body);

private:
    bool ready();  // creates and configures the handle once

    CURL* easy_ = nullptr;
    std::string ca_file_;
    std::string spare_body_;  // empty, with the room of an earlier body
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace tellsar::http
