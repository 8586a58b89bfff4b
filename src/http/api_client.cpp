/*
 * Builds the Agent that each ApiClient owns and passes body recycling and the test trust file on
 * to it; a move carries the agent along with the client's strings.
 */
#include "http/api_client.h"

#include "http/agent.h"

namespace tellsar::http {

ApiClient::ApiClient(std::string base_url)
    : base_url(std::move(base_url)), agent_(std::make_unique<Agent>()) {}

ApiClient::~ApiClient() = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

void ApiClient::give_back(std::string body) { agent_->give_back(std::move(body)); }

void ApiClient::set_ca_file_for_testing(std::string pem_path) { agent_->set_ca_file(std::move(pem_path)); }

}  // namespace tellsar::http
