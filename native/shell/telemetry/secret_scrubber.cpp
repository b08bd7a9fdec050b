#include "shell/telemetry/secret_scrubber.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

namespace qb::shell::telemetry {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// The credential store's error texts may quote what it holds; only the kind of failure stays.
constexpr std::array<std::string_view, 3> kCredentialPrefixes = {
    "keyring_error: ", "credentials_unavailable: ", "credentials_invalid: "};

// Member names, lower case without "_" and "-", that end in one of these hold secrets:
// "password", "userPassword", "x-auth-token", "requestBody", "set_cookie".
constexpr std::array<std::string_view, 14> kSecretNames = {
    "password", "passwd", "pwd",           "secret",     "token",       "cookie", "cookies",
    "apikey",   "auth",   "authorization", "credential", "credentials", "email",  "body"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_secret_name(std::string_view name) {
  std::string key = lower(name);
  std::erase_if(key, [](char c) { return c == '_' || c == '-'; });
  return std::any_of(kSecretNames.begin(), kSecretNames.end(),
                     [&](std::string_view secret) { return key.ends_with(secret) || key == "formdata"; });
}

const std::regex& assignment_pattern() {
  // "password=…", "token: …", "Cookie: …", "Authorization: Bearer …" up to the end of the value.
  static const std::regex pattern(
      R"(((?:password|passwd|pwd|secret|token|cookie|set-cookie|authorization|email|session)[A-Za-z_-]*)(\s*[=:]\s*)(bearer\s+|basic\s+)?("[^"]*"|[^\s&;,]+))",
      std::regex::icase | std::regex::ECMAScript);
  return pattern;
}

const std::regex& email_pattern() {
  static const std::regex pattern(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  return pattern;
}

}  // namespace

std::string scrub_text(std::string_view text) {
  for (auto prefix : kCredentialPrefixes) {
    if (auto at = text.find(prefix); at != std::string_view::npos) {
      return scrub_text(text.substr(0, at)) + std::string(prefix) + std::string(kRedacted);
    }
  }
  std::string out = std::regex_replace(std::string(text), assignment_pattern(), "$1$2$3[redacted]");
  return std::regex_replace(out, email_pattern(), std::string(kRedacted));
}

void scrub_json(Json& value) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (auto& item : value) scrub_json(item);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (is_secret_name(it.key())) {
        it.value() = std::string(kRedacted);
      } else {
        scrub_json(it.value());
      }
    }
  }
}

}  // namespace qb::shell::telemetry
