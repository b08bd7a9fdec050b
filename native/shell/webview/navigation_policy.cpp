/*
 * Classifies URLs by their text alone, with no state. One test matches the app's page origin up to
 * a proper end of the host, the other admits a short list of schemes for the system's default
 * applications.
 */
#include "shell/webview/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "config/packaged_config.hpp"

namespace qb::shell::webview {
namespace {

// The scheme in lower case, or "" when the text does not start with one.
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  // Refusing an empty scheme here also makes scheme[0] below valid.
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    auto u = static_cast<unsigned char>(c);
    // A character outside the scheme alphabet ends the search, so "a/b:c" has no scheme, while
    // "HTTP:" yields "http".
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(u));
  }
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  return scheme;
}

}  // namespace

bool is_app_page(std::string_view url) {
  const std::string_view origin = config::kPageOrigin;
  if (!url.starts_with(origin)) return false;
  auto rest = url.substr(origin.size());
  // The origin must end here: "quillbox://localhost.evil/" or "quillbox://localhost:1@x/" are
  // other hosts.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool opens_externally(std::string_view url) {
  // The cast to unsigned keeps UTF-8 bytes above 0x7f from comparing as negative and being taken
  // for control characters.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      })) {
    return false;
  }
  static constexpr std::array<std::string_view, 4> kAllowed = {"http", "https", "mailto", "tel"};
  auto scheme = scheme_of(url);
  if (std::find(kAllowed.begin(), kAllowed.end(), scheme) == kAllowed.end()) return false;
  auto rest = url.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return !rest.empty();
}

}  // namespace qb::shell::webview
