#include "shell/make_app_state.hpp"

#include "archives/file_opener.hpp"
#include "archives/preview_extraction_state.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "shell/commands/settings_commands.hpp"
#include "shell/updater/updater_state.hpp"
#include "shell/windowless.hpp"
#include "sync/run_registry.hpp"

namespace qb::shell {

std::shared_ptr<AppState> make_app_state(Runtime& runtime, catalog::ChangeSender changes,
                                         std::shared_ptr<EventEmitter> events) {
  auto state = std::make_shared<AppState>(runtime);
  state->events = std::move(events);
  use_system_settings(*state);  // the configuration file and the Secret Service
  // The embedding service reads nothing until first use; the updater has no source until the
  // desktop shell's set-up gives it one.
  state->preview_extraction = std::make_shared<archives::PreviewExtractionState>();
  state->runs = std::make_shared<sync::RunRegistry>();
  const auto models = catalog::resolve_models_folder();
  catalog::warn_if_models_missing(models);
  state->embedding = std::make_shared<catalog::EmbeddingService>(models);
  state->reactive = std::make_shared<catalog::ReactiveLayer>(std::move(changes));
  state->updater = std::make_shared<updater::UpdaterState>();
  state->main_thread = std::make_shared<CallerThread>();
  state->file_drag = std::make_shared<NoWindowDrag>();
  state->file_opener = std::make_shared<archives::GioFileOpener>();
  return state;
}

}  // namespace qb::shell
