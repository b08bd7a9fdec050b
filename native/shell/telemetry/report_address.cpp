#include "shell/telemetry/report_address.hpp"

#include <algorithm>

namespace qb::shell::telemetry {

std::optional<ReportAddress> parse_report_address(std::string_view address) {
  std::string_view scheme;
  if (address.starts_with("https://")) {
    scheme = "https://";
  } else if (address.starts_with("http://")) {
    scheme = "http://";
  } else {
    return std::nullopt;
  }
  std::string_view rest = address.substr(scheme.size());
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash || at == 0)
    return std::nullopt;
  const std::string_view key = rest.substr(0, at);
  const std::string_view host = rest.substr(at + 1, slash - at - 1);
  std::string_view project = rest.substr(slash + 1);
  while (project.ends_with('/')) project.remove_suffix(1);
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (host.empty() || project.empty() || !std::all_of(project.begin(), project.end(), is_digit))
    return std::nullopt;
  return ReportAddress{std::string(scheme) + std::string(host) + "/api/" + std::string(project) + "/reports",
                       std::string(key)};
}

}  // namespace qb::shell::telemetry
