// The HTTP client of one login state: agent, base URL, bearer token and the
// national ID its logs hide.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tellsar::http {

class Agent;

class ApiClient {
public:
    // Creates the agent: one connection (and TLS session) kept across requests,
    // the system's trust roots, no proxy.
    explicit ApiClient(std::string base_url);
    ~ApiClient();
    ApiClient(ApiClient&&) noexcept;
    ApiClient& operator=(ApiClient&&) noexcept;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Tests only: trust this PEM file instead of the system's roots.
    void set_ca_file_for_testing(std::string pem_path);

    Agent& agent() { return *agent_; }

    // Hands a read answer body back to the agent for the next answer's room.
    void give_back(std::string body);

    std::string base_url;  // never changed; a request URL is base_url + path
    std::string token;     // empty until login
    // The logged-in customer's: masked in every logged body, and put for "{{idno}}" in the texts
    // placeOrder and registerApiAuth sign.
    std::string national_id;
    // Hidden in every logged body and broker error as the national ID is, while
    // a login runs: its national ID, pin and password.
    std::vector<std::string> hidden_values;

private:
    std::unique_ptr<Agent> agent_;
};

}  // namespace tellsar::http
