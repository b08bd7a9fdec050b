#pragma once

#include <string>
#include <string_view>

namespace qb::sync {

// The standard reason phrase of an HTTP status code, or "Unknown".
std::string_view standard_reason_phrase(int status);

// "HTTP {code} {reason}", the error text of a download the server refused.
std::string http_status_text(int status);

}  // namespace qb::sync
