#include "sync/service_endpoints.hpp"

#include "http/url_check.hpp"

namespace qb::sync {

Result<std::string> service_base_url(std::string_view origin) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto start = origin.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return fail("invalid_mmf_base_url");
  // The last position is inclusive, hence the + 1: for " ab " start is 1, the last non-space is 2,
  // and the length is 2.
  origin = origin.substr(start, origin.find_last_not_of(kSpace) - start + 1);
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  // The text can have become empty by now, as with "///", which held no white space but only
  // slashes.
  if (origin.empty() || !http::parses_as_url(origin)) return fail("invalid_mmf_base_url");
  return std::string(origin);
}

std::string encode_path_segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size());
  for (char byte : id) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and c >> 4 would
    // index outside kHex.
    auto c = static_cast<unsigned char>(byte);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    // "." and ".." alone would be read as path steps.
    if (unreserved && !(c == '.' && (id == "." || id == ".."))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: "/" is 0x2F, so it becomes "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string login_url(std::string_view base_url) { return std::string(base_url) + "/login"; }
std::string login_check_url(std::string_view base_url) { return std::string(base_url) + "/login_check"; }
std::string library_listing_url(std::string_view base_url) {
  return std::string(base_url) + "/api/data-library/objectPreviews";
}
std::string downloadables_url(std::string_view base_url, std::string_view object_id) {
  return std::string(base_url) + "/api/data-library/myObjects/" + encode_path_segment(object_id) +
         "/downloadables";
}
std::string object_details_url(std::string_view base_url, std::int64_t original_id) {
  return std::string(base_url) + "/api/v2/objects/" + std::to_string(original_id);
}

}  // namespace qb::sync
