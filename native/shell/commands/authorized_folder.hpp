#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// The canonical sync folder that `sync_dir` names, or "unauthorized_sync_dir" when it is not the
// configured one: the check every `syncDir` command runs before it touches the folder.
Result<std::filesystem::path> authorized_folder(const AppState& state, const SyncDir& sync_dir);

}  // namespace qb::shell
