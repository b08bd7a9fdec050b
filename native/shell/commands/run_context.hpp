#pragma once

// What the sync and the refresh commands do alike before their run starts: authorise the folder,
// build the run's context over the application's registry and change layer, and read the
// credentials from the application's store.

#include <functional>

#include "core/result.hpp"
#include "core/stored_credentials.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"
#include "sync/run_frame.hpp"

namespace qb::shell {

// The context of a run in `sync_dir`, reporting over `channel`; "unauthorized_sync_dir" when the
// folder is not the configured one.
Result<sync::RunContext> authorized_run_context(AppState& state, const SyncDir& sync_dir, RunChannel channel);

// Reads the stored credentials when the run asks for them, from the store the state holds then.
std::function<Result<StoredCredentials>()> stored_credentials_reader(const AppState& state);

}  // namespace qb::shell
