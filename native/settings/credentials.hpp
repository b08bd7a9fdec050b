#pragma once

#include "core/result.hpp"
#include "core/stored_credentials.hpp"
#include "settings/credential_store.hpp"

namespace qb::settings {

// Longest secret the entry takes, in UTF-16 code units: the limit of the most restrictive store
// the entry has to fit, kept everywhere so that a stored pair works the same on every system.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

// True when a secret is stored (its content is not examined), false when there is none.
// Fails with "keyring_error: " and the store's text.
Result<bool> has_credentials(CredentialStore& store);

// Stores the pair exactly as given, replacing any earlier one, as the compact JSON object
// {"email":…,"password":…}. Fails with "keyring_error: " and the store's text.
Status store_credentials(CredentialStore& store, const StoredCredentials& credentials);

// Removes the entry; succeeds also when there is none. Fails with "keyring_error: " and the
// store's text.
Status delete_credentials(CredentialStore& store);

// The stored pair for signing in: the e-mail address trimmed, the password as stored. Every
// failure text begins with "credentials_".
Result<StoredCredentials> read_stored_credentials(CredentialStore& store);

}  // namespace qb::settings
