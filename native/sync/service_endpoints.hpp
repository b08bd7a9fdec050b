#pragma once

// Where the marketplace lives and the URLs of its routes. A URL is the base URL followed
// directly by the route's path.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::sync {

// The marketplace's web origin. The shipped app reaches only this one; developer tools and test
// builds may point at a loopback origin instead.
inline constexpr std::string_view kBuiltInServiceOrigin = "https://www.myminifactory.com";

// The origin trimmed of surrounding white space and trailing "/", or "invalid_mmf_base_url"
// when nothing is left or it does not parse as a URL.
Result<std::string> service_base_url(std::string_view origin = kBuiltInServiceOrigin);

// An id the service handed us, made safe as one path segment: every byte outside the unreserved
// set (letters, digits, "-", ".", "_", "~") is percent-encoded, so "/", "?" or "#" inside an id
// can never reach another route. Plain numeric and "object-123-name" ids stay unchanged.
std::string encode_path_segment(std::string_view id);

std::string login_url(std::string_view base_url);
std::string login_check_url(std::string_view base_url);
std::string library_listing_url(std::string_view base_url);
std::string downloadables_url(std::string_view base_url, std::string_view object_id);
std::string object_details_url(std::string_view base_url, std::int64_t original_id);

}  // namespace qb::sync
