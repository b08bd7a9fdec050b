#pragma once

// The build's telemetry settings. Each is a CMake cache setting with an empty default; an empty
// address or key leaves its client off.

#include <memory>
#include <string>

#include "http/http_client.hpp"

namespace qb::shell::telemetry {

struct TelemetrySettings {
  // "https://<public key>@<host>/<project id>": where crash and error reports go.
  std::string crash_report_address;
  // The analytics app key ("A-EU-0123456789") and the address its events are posted to.
  std::string analytics_app_key;
  std::string analytics_address;
};

TelemetrySettings built_in_telemetry_settings();

// "quillbox@0.1.0", formatted once.
const std::string& release_name();

// The HTTP client of the telemetry clients for `address`: https with verified TLS, no redirects;
// plain http only to this machine's loopback address (a local recorder). None when libcurl
// cannot be set up, and then nothing is sent.
std::shared_ptr<http::Client> telemetry_client(const std::string& address);

}  // namespace qb::shell::telemetry
