#include "shell/testing/test_app_state.hpp"

#include "archives/preview_extraction_state.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "core/error_texts.hpp"
#include "shell/updater/updater_state.hpp"
#include "shell/windowless.hpp"
#include "sync/run_registry.hpp"

namespace qb::shell::testing {

using settings::StoreError;

Expected<std::string, StoreError> InMemoryCredentialStore::read_secret() {
  if (!secret_) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
  return *secret_;
}

Expected<void, StoreError> InMemoryCredentialStore::write_secret(std::string_view secret) {
  secret_ = std::string(secret);
  return {};
}

Expected<void, StoreError> InMemoryCredentialStore::delete_secret() {
  if (!secret_) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
  secret_.reset();
  return {};
}

Expected<std::string, StoreError> UnreachableCredentialStore::read_secret() {
  return std::unexpected(StoreError{StoreError::Kind::unreachable, detail_});
}

Expected<void, StoreError> UnreachableCredentialStore::write_secret(std::string_view) {
  return std::unexpected(StoreError{StoreError::Kind::unreachable, detail_});
}

Expected<void, StoreError> UnreachableCredentialStore::delete_secret() {
  return std::unexpected(StoreError{StoreError::Kind::unreachable, detail_});
}

Status RecordingOpener::open(const std::string& path) {
  opened.push_back(path);
  return {};
}

std::shared_ptr<AppState> make_test_app_state(Runtime& runtime) {
  auto state = std::make_shared<AppState>(runtime);
  state->preview_extraction = std::make_shared<archives::PreviewExtractionState>();
  state->runs = std::make_shared<sync::RunRegistry>();
  // A folder that cannot exist: the service remembers the missing model after one look.
  state->embedding = std::make_shared<catalog::EmbeddingService>("/nonexistent/quillbox-test-models");
  // Dropping the receiving end drops the change batches.
  state->reactive = std::make_shared<catalog::ReactiveLayer>(catalog::make_change_channel().first);
  state->updater = std::make_shared<updater::UpdaterState>();
  state->events = std::make_shared<DroppedEvents>();
  state->main_thread = std::make_shared<CallerThread>();
  state->authorize_sync_dir = [](std::string_view) -> Result<std::string> {
    return fail(kUnauthorizedSyncDir);
  };
  state->configured_sync_folder = [] { return std::optional<std::string>(); };
  state->credentials = std::make_shared<InMemoryCredentialStore>();
  state->file_drag = std::make_shared<NoWindowDrag>();
  state->file_opener = std::make_shared<RecordingOpener>();
  return state;
}

}  // namespace qb::shell::testing
