#pragma once

#include <memory>

#include "core/result.hpp"
#include "http/http_client.hpp"

namespace qb::http {

// The client of the running app, on libcurl. TLS peers and host names are always verified;
// only http and https are spoken, also on redirects; no proxy is used for loopback hosts.
// Connections are kept open between requests of one client and reused. A cancel wakes a waiting
// request at once (no polling interval). A client that cannot be made is no failed request: its
// failure is a plain text.
qb::Result<std::shared_ptr<Client>> make_curl_client(const ClientOptions& options);

}  // namespace qb::http
