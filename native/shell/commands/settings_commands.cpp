/*
 * Passes settings and credential commands on to the settings library, and connects the application
 * state to the real configuration and credential store. Folder and credential commands go through
 * members of the state, which lets a test replace them, while the configuration commands call the
 * settings functions directly.
 */
#include "shell/commands/settings_commands.hpp"

#include "settings/app_config_file.hpp"
#include "settings/credentials.hpp"
#include "settings/secret_service_store.hpp"
#include "settings/sync_dir.hpp"

namespace qb::shell {

// Validates the folder itself first, so its own problem is reported before a mismatch. A usable
// folder that is not the configured one gives `sync_dir_mismatch`. Both are successful results
// that carry a reason, not errors.
Result<settings::StartupValidation> startup_validate(AppState& state, const SyncDir& sync_dir) {
  using settings::StartupValidationReason;
  auto validation = settings::validate_sync_dir(sync_dir);
  if (!validation.ready) return validation;
  // The same check every other folder command runs, so the answer never disagrees with them.
  if (!state.authorize_sync_dir(sync_dir)) {
    return settings::sync_dir_refused(StartupValidationReason::sync_dir_mismatch);
  }
  return settings::sync_dir_ready();
}

// Judges the folder alone, without comparing it with the configured one, so a folder that is not
// configured yet can pass.
Result<settings::StartupValidation> check_sync_folder(AppState&, const SyncDir& sync_dir) {
  return settings::validate_sync_dir(sync_dir);
}

Result<std::optional<settings::AppConfig>> read_app_config(AppState&) { return settings::read_app_config(); }

Status write_app_config(AppState&, const settings::AppConfig& config) {
  return settings::write_app_config(config);
}

Result<bool> config_exists(AppState&) { return settings::config_exists(); }

Result<bool> has_credentials(AppState& state) { return settings::has_credentials(*state.credentials); }

Status store_credentials(AppState& state, const StoredCredentials& credentials) {
  return settings::store_credentials(*state.credentials, credentials);
}

Status delete_credentials(AppState& state) { return settings::delete_credentials(*state.credentials); }

void use_system_settings(AppState& state) {
  state.authorize_sync_dir = &settings::authorized_sync_dir;
  // Reads the configuration again on each call, so a changed folder is picked up. An unreadable
  // configuration, a missing one and a refused folder all give an empty optional.
  state.configured_sync_folder = []() -> std::optional<std::string> {
    auto config = settings::read_app_config();
    if (!config || !*config) return std::nullopt;
    auto folder = settings::authorized_sync_dir((*config)->sync_dir);
    return folder ? std::optional<std::string>(*folder) : std::nullopt;
  };
  state.credentials = settings::make_system_credential_store();
}

}  // namespace qb::shell
