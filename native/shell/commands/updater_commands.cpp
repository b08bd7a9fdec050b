#include "shell/commands/updater_commands.hpp"

#include "shell/updater/updater_state.hpp"

namespace qb::shell {
namespace {

// Runs `step` on the shared updater state, which announces every change of status.
template <class Step>
Status with_updater(AppState& state, Step step) {
  step(*state.updater, state.events.get());
  return {};
}

}  // namespace

Status check_for_update(AppState& state) { return with_updater(state, updater::check_update); }

Status download_update(AppState& state) { return with_updater(state, updater::download_update); }

Status install_and_restart(AppState& state) { return with_updater(state, updater::install_and_restart); }

Status dismiss_update(AppState& state) { return with_updater(state, updater::dismiss_update); }

Result<UpdaterStatus> get_updater_status(AppState& state) { return state.updater->status(); }

}  // namespace qb::shell
