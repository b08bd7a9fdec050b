#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::shell::telemetry {

// Where one crash-report project receives reports, read from its service address
// "<scheme>://<public key>@<host>[:port]/<project id>".
struct ReportAddress {
  std::string reports_url;  // "<scheme>://<host>[:port]/api/<project id>/reports"
  std::string public_key;
};

// None for an empty or malformed address, which leaves the client off.
std::optional<ReportAddress> parse_report_address(std::string_view address);

}  // namespace qb::shell::telemetry
