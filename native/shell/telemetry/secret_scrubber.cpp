#include "shell/telemetry/secret_scrubber.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

namespace qb::shell::telemetry {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// The credential store's error texts may quote what it holds; only the kind of failure stays.
constexpr std::array<std::string_view, 3> kCredentialPrefixes = {
    "keyring_error: ", "credentials_unavailable: ", "credentials_invalid: "};

// Member names, lower case without "_" and "-", that end in one of these hold secrets:
// "password", "userPassword", "x-auth-token", "requestBody", "set_cookie".
constexpr std::array<std::string_view, 17> kSecretNames = {
    "password", "passwd", "pwd",  "pass",          "pw",         "secret",      "token", "cookie", "cookies",
    "sessid",   "apikey", "auth", "authorization", "credential", "credentials", "email", "body"};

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

// The shapes a secret takes in this system's own texts, each a pattern and what replaces it, in
// the order they are applied. A name is matched inside a longer one ("user_password",
// "LoginForm[password]", "PHPSESSID", "X-Auth-Token"), and may be followed by the closing quote or
// bracket of a JSON member or a form field before its "=" or ":".
struct Shape {
  std::regex pattern;
  const char* replacement;
};

// Starts at a word boundary, so a long run of letters is tried from its start only.
constexpr const char* kNamePrefix = R"(\b[A-Za-z0-9_.-]*)";
// Names whose value is a password: it may hold spaces, so it runs to the end of the line, the
// next form field or its closing quote.
constexpr const char* kPasswordNames = R"((?:password|passwd|passphrase|secret)[A-Za-z0-9_-]*|pass|pw|pwd)";
// Other secret names: the value is one word.
constexpr const char* kWordNames =
    R"((?:token|session|sessid|apikey|api_key|api-key|credential|email)[A-Za-z0-9_-]*)";
constexpr const char* kNameEnd = R"((?:"|'|\])?\s*[=:]\s*)";

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = [] {
    const auto flags = std::regex::icase | std::regex::ECMAScript;
    const std::string prefix = kNamePrefix, end = kNameEnd;
    const std::string passwords = "(" + prefix + "(?:" + kPasswordNames + ")" + end + ")";
    const std::string words = "(" + prefix + "(?:" + kWordNames + ")" + end + ")";
    std::vector<Shape> shapes;
    // "https://user:secret@host/": the user information of any URL.
    shapes.push_back({std::regex(R"(\b([A-Za-z][A-Za-z0-9+.-]*://)[^/\s@]+@)", flags), "$1[redacted]@"});
    // Cookie and authorisation headers, whatever they carry, to the end of the line; only the
    // scheme of an authorisation stays.
    shapes.push_back({std::regex(R"(\b((?:set-)?cookie)(\s*:\s*)[^\r\n]*)", flags), "$1$2[redacted]"});
    shapes.push_back(
        {std::regex(R"(\b((?:proxy-)?authorization)(\s*:\s*)((?:bearer|basic|digest)\s+)?[^\r\n]*)", flags),
         "$1$2$3[redacted]"});
    // A bearer or basic credential standing anywhere on its own.
    shapes.push_back({std::regex(R"(\b(bearer|basic)(\s+)[A-Za-z0-9._~+/=-]+)", flags), "$1$2[redacted]"});
    // JSON members and quoted values: the text between the quotes.
    shapes.push_back({std::regex(passwords + R"(")" + R"((?:[^"\\]|\\.)*")", flags), "$1\"[redacted]\""});
    shapes.push_back({std::regex(words + R"(")" + R"((?:[^"\\]|\\.)*")", flags), "$1\"[redacted]\""});
    // Unquoted values: a password to the end of the line or the next form field, a word to the
    // next separator.
    shapes.push_back({std::regex(passwords + R"([^"\s&][^&\r\n]*)", flags), "$1[redacted]"});
    shapes.push_back({std::regex(words + R"([^"\s&;,][^\s&;,]*)", flags), "$1[redacted]"});
    // A signed token (three base64url parts, the first a JSON header) wherever it stands.
    shapes.push_back({std::regex(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"), "[redacted]"});
    // E-mail addresses, also form-encoded.
    shapes.push_back(
        {std::regex(R"([A-Za-z0-9._%+-]+(?:@|%40)[A-Za-z0-9.-]+\.[A-Za-z]{2,})", flags), "[redacted]"});
    return shapes;
  }();
  return table;
}

}  // namespace

std::string scrub_text(std::string_view text) {
  for (auto prefix : kCredentialPrefixes) {
    if (auto at = text.find(prefix); at != std::string_view::npos) {
      return scrub_text(text.substr(0, at)) + std::string(prefix) + std::string(kRedacted);
    }
  }
  std::string out(text);
  for (const auto& shape : shapes()) out = std::regex_replace(out, shape.pattern, shape.replacement);
  return out;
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
