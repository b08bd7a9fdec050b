#include "shell/telemetry/telemetry_settings.hpp"

#include "shell/http/curl_transport.hpp"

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

std::shared_ptr<http::Transport> telemetry_transport(const std::string& address) {
  http::CurlOptions options;
  options.max_redirects = 0;
  options.user_agent = std::string("quillbox/") + kBackEndVersion;
  options.allow_plain_http = is_loopback_http(address);
  return std::make_shared<http::CurlTransport>(options);
}

}  // namespace qb::shell::telemetry
