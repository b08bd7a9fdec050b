#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::settings {

// Why the credential store could not do what was asked; `text()` is what the user reads.
struct StoreError {
  enum class Kind {
    no_entry,     // nothing is stored under our entry
    failure,      // the store answered with an error
    unreachable,  // the store cannot be reached at all
    not_utf8,     // the stored secret is not text
    unavailable,  // the store did not answer in time or could not be reached a moment ago
  };
  Kind kind = Kind::failure;
  std::string detail;  // the system's own error text, where there is one

  std::string text() const;
};

// The one entry that holds the user's credentials in the system's secret store. The secret is
// handed through unchanged and is never logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Expected<std::string, StoreError> read_secret() = 0;
  // Replaces any earlier secret of the entry.
  virtual Expected<void, StoreError> write_secret(std::string_view secret) = 0;
  // Fails with `no_entry` when there was nothing to remove.
  virtual Expected<void, StoreError> delete_secret() = 0;
};

}  // namespace qb::settings
