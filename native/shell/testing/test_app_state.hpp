#pragma once

// A complete shared state for the tests and benchmarks of the commands, with stand-ins where the
// application reaches the desktop: a test replaces whichever member it looks at.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archives/file_opener.hpp"
#include "core/runtime.hpp"
#include "settings/credential_store.hpp"
#include "shell/app_state.hpp"

namespace qb::shell::testing {

// Holds the secret in memory, as the Secret Service would.
class InMemoryCredentialStore final : public settings::CredentialStore {
 public:
  Expected<std::string, settings::StoreError> read_secret() override;
  Expected<void, settings::StoreError> write_secret(std::string_view secret) override;
  Expected<void, settings::StoreError> delete_secret() override;

 private:
  std::optional<std::string> secret_;
};

// A keyring that cannot be reached: every call fails with `detail` as the system's text.
class UnreachableCredentialStore final : public settings::CredentialStore {
 public:
  explicit UnreachableCredentialStore(std::string detail) : detail_(std::move(detail)) {}
  Expected<std::string, settings::StoreError> read_secret() override;
  Expected<void, settings::StoreError> write_secret(std::string_view secret) override;
  Expected<void, settings::StoreError> delete_secret() override;

 private:
  std::string detail_;
};

// Notes the files it is asked to open and opens none.
class RecordingOpener final : public archives::FileOpener {
 public:
  Status open(const std::string& path) override;
  std::vector<std::string> opened;
};

// A state over `runtime` (which must outlive it): fresh run registry, extraction and updater
// states; a change layer whose batches nobody reads; an embedding service over a folder without
// a model (the search ranks by full text alone); events dropped; the window-less main thread and
// drag; a recording opener; credentials in memory; a folder check that refuses every folder and
// no configured folder.
std::shared_ptr<AppState> make_test_app_state(Runtime& runtime);

}  // namespace qb::shell::testing
