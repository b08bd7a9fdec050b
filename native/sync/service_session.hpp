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

  // The value of the Cookie header of every request of the run.
  std::string cookie_header() const { return "PHPSESSID=" + session_cookie; }

  // The headers of an API request: the session's cookie, then what the API answers with.
  std::vector<http::Header> api_headers() const {
    return {{"Cookie", cookie_header()}, {"Accept", "application/json, text/plain, */*"}};
  }
};

}  // namespace qb::sync
