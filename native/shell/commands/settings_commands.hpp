#pragma once

#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// The configuration, credentials and sync-folder commands.
void install_settings_commands(CommandBodies& bodies);

// Gives `state` what the running application checks and keeps its settings with: the sync-folder
// check against the configuration file and the Secret Service credentials entry. Whatever builds
// the application's state (start-up, the headless tool) calls this once.
void use_system_settings(AppState& state);

}  // namespace qb::shell
