/*
 * Reads, writes and deletes a single secret in the desktop's Secret Service through libsecret's
 * blocking calls. Each operation builds the same attribute table, passes it with one shared
 * schema, and turns the resulting GError or empty answer into a StoreError kind. The store keeps
 * no state between calls and sets no time limit of its own; the factory at the end wraps it in the
 * guard that does.
 */
#include "settings/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "core/utf8.hpp"
#include "settings/guarded_credential_store.hpp"

namespace qb::settings {
namespace {

constexpr const char* kService = "quillbox";
constexpr const char* kUser = "credentials";
constexpr const char* kLabel = "quillbox credentials";

// The generic schema, matched by attributes alone, so that an entry made by another tool for the
// same service and user (secret-tool store service quillbox user credentials) is the same entry.
const SecretSchema* credentials_schema() {
  // Built once on first use and kept for the life of the process, so the returned pointer stays
  // valid for each libsecret call.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The table gets no free functions because its keys and values are string constants that outlive
// it. A heap-allocated string inserted here would leak.
Attributes entry_attributes() {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes.get(), const_cast<char*>("user"), const_cast<char*>(kUser));
  return attributes;
}

// Errors of the bus itself (no session bus, no Secret Service on it) mean the store cannot be
// reached; everything else is the store's own failure.
StoreError to_store_error(const ErrorPtr& error) {
  const std::string message = error && error->message != nullptr ? error->message : "unknown error";
  if (error &&
      (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR)) {
    return {StoreError::Kind::unreachable, message};
  }
  return {StoreError::Kind::failure, message};
}

}  // namespace

Expected<std::string, StoreError> SecretServiceStore::read_secret() {
  auto attributes = entry_attributes();
  GError* raw_error = nullptr;
  ValuePtr value(
      secret_password_lookupv_binary_sync(credentials_schema(), attributes.get(), nullptr, &raw_error));
  // Ownership is taken only after the call, since libsecret fills in the raw pointer during it.
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(to_store_error(error));
  // Null without an error means that nothing matched, so the error has to be checked first.
  if (!value) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copied by length, which keeps embedded NUL bytes and lets the text outlive `value`.
  std::string secret(bytes, length);
  if (!is_valid_utf8(secret)) return std::unexpected(StoreError{StoreError::Kind::not_utf8, {}});
  return secret;
}

Expected<void, StoreError> SecretServiceStore::write_secret(std::string_view secret) {
  auto attributes = entry_attributes();
  // The size is passed explicitly because a string_view need not end in NUL.
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw_error = nullptr;
  // The boolean result is not needed: a failure also sets the error, which is checked below.
  secret_password_storev_binary_sync(credentials_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                     kLabel, value.get(), nullptr, &raw_error);
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(to_store_error(error));
  return {};
}

Expected<void, StoreError> SecretServiceStore::delete_secret() {
  auto attributes = entry_attributes();
  GError* raw_error = nullptr;
  const gboolean removed =
      secret_password_clearv_sync(credentials_schema(), attributes.get(), nullptr, &raw_error);
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(to_store_error(error));
  // False with no error means there was no entry to remove, which callers can tell apart from a
  // failed removal.
  if (!removed) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
  return {};
}

std::shared_ptr<CredentialStore> make_system_credential_store() {
  return std::make_shared<GuardedCredentialStore>(std::make_shared<SecretServiceStore>());
}

}  // namespace qb::settings
