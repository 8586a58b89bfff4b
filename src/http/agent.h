// The HTTP agent behind an ApiClient: one libcurl easy handle, kept for the
// client's life so its connection and TLS session serve every request.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "http/http.h"

namespace tellsar::http {

inline constexpr int kMaxRedirects = 5;
inline constexpr long kConnectTimeoutMs = 30'000;
// A transfer that moves no byte for this long ends: a silent peer must not
// hold a synchronous call for ever. A slow answer that moves goes on.
inline constexpr std::chrono::milliseconds kIdleLimit{30'000};
inline constexpr const char* kUserAgent = "tellsar-sdk/1.0";

// Asked while a transfer waits: true ends it at once. The binding sets it, so
// that a call ends when its JavaScript environment is being stopped.
using AbandonCheck = bool (*)();
void set_abandon_check(AbandonCheck check);

class Agent {
public:
    Agent();
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sends once. Redirects to the same scheme, host and port are followed
    // (at most 5, the method and body kept); any other is refused. A request
    // sent at most once goes on a connection of its own and follows none.
    Outcome send(const Request& request);

    void set_ca_file(std::string pem_path);
    void set_idle_limit(std::chrono::milliseconds limit) { idle_limit_ = limit; }

    // Takes back a body that send() returned once it has been read: the next
    // answer lands in its room instead of in fresh pages grown by doubling.
    void give_back(std::string body);

private:
    bool ready();  // creates and configures the pooled handle once
    CURL* make_handle();
    CURL* once_handle();  // the handle of requests sent at most once, made at the first
    void drop_unclean_connection();
    // One request/answer on `h`; `exchange` receives the answer.
    CURLcode perform(CURL* h, const Request& request, const std::string& url, curl_slist* headers,
                     void* exchange);

    // The libcurl list of `headers` (and of "Expect:" for a POST): the last
    // one again while the headers stay the same, as they do from request to
    // request of a session. Nothing when it could not be built.
    curl_slist* header_list(const HeaderList& headers, bool post);

    CURL* easy_ = nullptr;    // its connection serves request after request
    CURL* once_ = nullptr;    // opens a connection for each request and closes it after
    CURLSH* share_ = nullptr;  // TLS sessions, shared by both handles
    std::string ca_file_;
    std::chrono::milliseconds idle_limit_ = kIdleLimit;
    std::string spare_body_;  // empty, with the room of an earlier body
    curl_slist* list_ = nullptr;  // built from list_headers_ and list_post_
    HeaderList list_headers_;
    bool list_post_ = false;
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace tellsar::http
