#pragma once

#include <optional>

#include "core/result.hpp"
#include "core/stored_credentials.hpp"
#include "settings/app_config.hpp"
#include "settings/startup_validation.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// The configuration, credentials and sync-folder commands.
Result<settings::StartupValidation> startup_validate(AppState& state, const SyncDir& sync_dir);
// The folder alone, before it is configured: the setup screen's check of the folder just chosen.
Result<settings::StartupValidation> check_sync_folder(AppState& state, const SyncDir& sync_dir);
Result<std::optional<settings::AppConfig>> read_app_config(AppState& state);
Status write_app_config(AppState& state, const settings::AppConfig& config);
Result<bool> config_exists(AppState& state);
Result<bool> has_credentials(AppState& state);
Status store_credentials(AppState& state, const StoredCredentials& credentials);
Status delete_credentials(AppState& state);

// Gives `state` what the running application checks and keeps its settings with: the sync-folder
// check against the configuration file and the Secret Service credentials entry. Whatever builds
// the application's state (start-up, the headless tool) calls this once.
void use_system_settings(AppState& state);

}  // namespace qb::shell
