#include "shell/commands/updater_commands.hpp"

#include "shell/updater/updater_state.hpp"

namespace qb::shell {
namespace {

// Runs `step` on the shared updater state, when there is one.
template <class Step>
Status with_updater(AppState& state, Step step) {
  if (state.updater) step(*state.updater, state.events.get());
  return {};
}

}  // namespace

void install_updater_commands(CommandBodies& bodies) {
  bodies.check_for_update = [](AppState& state) { return with_updater(state, updater::check_update); };
  bodies.download_update = [](AppState& state) { return with_updater(state, updater::download_update); };
  bodies.install_and_restart = [](AppState& state) {
    return with_updater(state, updater::install_and_restart);
  };
  bodies.dismiss_update = [](AppState& state) { return with_updater(state, updater::dismiss_update); };
  bodies.get_updater_status = [](AppState& state) -> Result<UpdaterStatus> {
    if (!state.updater) return UpdaterStatus{UpdaterIdle{}};
    return state.updater->status();
  };
}

}  // namespace qb::shell
