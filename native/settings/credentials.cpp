#include "settings/credentials.hpp"

#include "core/json.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace qb::settings {
namespace {

constexpr const char* kKeyringError = "keyring_error: ";

// The secret is the pair in its contract form; it is read here by hand so that each missing part
// has its own failure.
std::string email_key() { return std::string(contract::key_of(&StoredCredentials::email)); }
std::string password_key() { return std::string(contract::key_of(&StoredCredentials::password)); }

std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  // One unit a code point, and a second for those past U+FFFF.
  for (const char32_t c : decode_utf8(utf8)) units += c > 0xFFFF ? 2u : 1u;
  return units;
}

// The JSON reader quotes the text it stopped at ("last read: '\"hunter2'"), which in a secret is
// part of the password; the rest of its message says what is wrong without it.
std::string without_quoted_input(std::string message) {
  const auto quoted = message.find("; last read: ");
  if (quoted != std::string::npos) message.erase(quoted);
  return message;
}

}  // namespace

Result<bool> has_credentials(CredentialStore& store) {
  auto secret = store.read_secret();
  if (secret) return true;
  if (secret.error().kind == StoreError::Kind::no_entry) return false;
  return fail(kKeyringError + secret.error().text());
}

Status store_credentials(CredentialStore& store, const StoredCredentials& credentials) {
  OrderedJson document;
  document[email_key()] = credentials.email;
  document[password_key()] = credentials.password;
  const std::string secret = to_compact(document);
  if (utf16_units(secret) > kMaxSecretUtf16Units) {
    return fail(std::string(kKeyringError) +
                "Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                std::to_string(kMaxSecretUtf16Units * 2) + " chars");
  }
  auto written = store.write_secret(secret);
  if (!written) return fail(kKeyringError + written.error().text());
  return {};
}

Status delete_credentials(CredentialStore& store) {
  auto deleted = store.delete_secret();
  if (!deleted && deleted.error().kind != StoreError::Kind::no_entry) {
    return fail(kKeyringError + deleted.error().text());
  }
  return {};
}

Result<StoredCredentials> read_stored_credentials(CredentialStore& store) {
  auto secret = store.read_secret();
  if (!secret) return fail("credentials_unavailable: " + secret.error().text());
  auto document = parse_json(*secret);
  if (!document) return fail("credentials_invalid: " + without_quoted_input(document.error()));

  const Json& root = *document;
  const auto email = root.find(email_key());  // end() for anything but an object
  if (email == root.end() || !email->is_string() ||
      trim_unicode_space(email->get_ref<const std::string&>()).empty()) {
    return fail("credentials_missing_email");
  }
  const auto password = root.find(password_key());
  if (password == root.end() || !password->is_string() || password->get_ref<const std::string&>().empty()) {
    return fail("credentials_missing_password");
  }
  return StoredCredentials{std::string(trim_unicode_space(email->get_ref<const std::string&>())),
                           password->get<std::string>()};
}

}  // namespace qb::settings
