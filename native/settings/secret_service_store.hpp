#pragma once

#include <memory>

#include "settings/credential_store.hpp"

namespace qb::settings {

// The credentials entry in the desktop's Secret Service (GNOME Keyring, KWallet …), reached over
// D-Bus through libsecret: attributes service "quillbox" and user "credentials". There is no
// fallback: when no Secret Service answers, every operation fails with the "Couldn't access …"
// text and nothing is written anywhere else.
class SecretServiceStore final : public CredentialStore {
 public:
  Expected<std::string, StoreError> read_secret() override;
  Expected<void, StoreError> write_secret(std::string_view secret) override;
  Expected<void, StoreError> delete_secret() override;
};

// The store the running application keeps its credentials in: the Secret Service, behind a
// guard that answers within a deadline when the service is missing or hangs.
std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace qb::settings
