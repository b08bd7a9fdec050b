#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::catalog {
class EmbeddingService;
class ReactiveLayer;
}  // namespace qb::catalog

namespace qb::sync {
class RunRegistry;
}  // namespace qb::sync

namespace qb::archives {
class PreviewExtractionState;
class FileDragSource;
class FileOpener;
}  // namespace qb::archives

namespace qb::settings {
class CredentialStore;
}  // namespace qb::settings

namespace qb::shell::updater {
class UpdaterState;
}  // namespace qb::shell::updater

namespace qb::shell {

// The managed state objects every command handler shares, created once at start-up in this
// order. Every member is set from the start: make_app_state builds the application's, and a test
// builds its own complete with stand-ins (shell/testing/test_app_state.hpp), so a command never
// has to ask whether something is there.
struct AppState {
  explicit AppState(Runtime& commands_runtime) : runtime(commands_runtime) {}

  // Worker threads and blocking pool of the commands. Not owned: tasks hold the state, and the
  // last holder of the state must never be the one to end the pool it runs on. Whoever builds
  // the state owns the runtime and ends it after the dispatcher; ending it waits for every task.
  Runtime& runtime;

  std::shared_ptr<archives::PreviewExtractionState> preview_extraction;
  std::shared_ptr<sync::RunRegistry> runs;
  std::shared_ptr<catalog::EmbeddingService> embedding;
  std::shared_ptr<catalog::ReactiveLayer> reactive;
  std::shared_ptr<updater::UpdaterState> updater;

  // Global events to the page (`query-invalidation`, `updater-status-changed`).
  std::shared_ptr<EventEmitter> events;
  // The thread that owns the windows; work that must touch them (drag-out) hops onto it.
  std::shared_ptr<MainThread> main_thread;
  // The sync-folder check every `syncDir` command runs first; succeeds with the canonical folder
  // or fails with "unauthorized_sync_dir". Injected so tests can stand in for the configuration.
  std::function<Result<std::string>(std::string_view sync_dir)> authorize_sync_dir;
  // The configured sync folder, canonical, when there is one that exists.
  std::function<std::optional<std::string>()> configured_sync_folder;
  // The entry that keeps the user's credentials (the Secret Service in the running app).
  std::shared_ptr<settings::CredentialStore> credentials;
  // Drags extracted files out of the window; without a window every drag fails.
  std::shared_ptr<archives::FileDragSource> file_drag;
  // Opens files with their default application (GIO's default handler in the running app).
  std::shared_ptr<archives::FileOpener> file_opener;
  // The marketplace's origin. The shipped app never changes it; qbctl and test builds may point
  // it at a loopback fake.
  std::string service_origin{sync::kBuiltInServiceOrigin};
};

}  // namespace qb::shell
