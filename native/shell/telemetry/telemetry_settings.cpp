#include "shell/telemetry/telemetry_settings.hpp"

#include "http/curl_http_client.hpp"

namespace qb::shell::telemetry {
namespace {

// The back end's own version, which names the release of every crash report (the packaged
// configuration carries the application's version for the updater).
constexpr const char* kBackEndVersion = "0.1.0";

// "http://[user@]127.0.0.1[:port]/…", "localhost" or "[::1]" alike.
bool is_loopback_http(std::string_view address) {
  if (!address.starts_with("http://")) return false;
  std::string_view rest = address.substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (rest == host || (rest.starts_with(host) && rest[host.size()] == ':')) return true;
  }
  return false;
}

}  // namespace

TelemetrySettings built_in_telemetry_settings() {
  return {QB_CRASH_REPORT_ADDRESS, QB_ANALYTICS_APP_KEY, QB_ANALYTICS_ADDRESS};
}

const std::string& release_name() {
  static const std::string name = std::string("quillbox@") + kBackEndVersion;
  return name;
}

std::shared_ptr<http::Client> telemetry_client(const std::string& address) {
  // A report or a batch of events is small: a service that takes longer than this to connect or
  // goes quiet this long is not answering.
  auto client = http::make_curl_client({.connect_timeout_ms = 10'000,
                                        .max_redirects = 0,
                                        .stall_limit = std::chrono::seconds(10),
                                        .https_only = !is_loopback_http(address)});
  return client ? std::move(*client) : nullptr;
}

}  // namespace qb::shell::telemetry
