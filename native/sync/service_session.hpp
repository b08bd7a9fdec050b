#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/http_client.hpp"

namespace qb::sync {

// A run's signed-in link to the service: the run's HTTP client, the service's base URL and the
// session cookie every request of the run carries.
struct ServiceSession {
  std::shared_ptr<http::Client> client;
  std::string base_url;
  std::string session_cookie;

  // The headers of an API request: the session's cookie, then what the API answers with.
  std::vector<http::Header> api_headers() const {
    return {{"Cookie", "PHPSESSID=" + session_cookie}, {"Accept", "application/json, text/plain, */*"}};
  }
};

}  // namespace qb::sync
