#pragma once

// The five updater commands. None fails: a failure shows as the "error" status.

#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell {

Status check_for_update(AppState& state);
Status download_update(AppState& state);
Status install_and_restart(AppState& state);
Status dismiss_update(AppState& state);
Result<UpdaterStatus> get_updater_status(AppState& state);

}  // namespace qb::shell
