#pragma once

#include <string_view>

namespace qb::http {

// Whether the text parses as an absolute http(s) or other URL the transfer library accepts.
bool parses_as_url(std::string_view text);

// Whether the text is an http or https origin (scheme, host, optional port; no user, path beyond
// "/", query or fragment) whose host is a loopback address: localhost, 127.0.0.0/8 or ::1.
bool is_loopback_origin(std::string_view text);

}  // namespace qb::http
