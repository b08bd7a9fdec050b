#pragma once

// The commands of the extraction cache: extracting an entry for a preview or a drag-out,
// measuring and clearing the cache, and opening a file with its default application.

#include <cstdint>
#include <string>

#include "archives/extract_request.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

Result<std::string> extract_from_archive(AppState& state, const SyncDir& sync_dir,
                                         const archives::ExtractRequest& request);
Result<bool> extract_and_drag(AppState& state, const SyncDir& sync_dir,
                              const archives::ExtractRequest& request);
Result<std::int64_t> get_extraction_cache_size(AppState& state, const SyncDir& sync_dir);
Status clear_extraction_cache(AppState& state, const SyncDir& sync_dir);
Status open_file(AppState& state, const std::string& path);

}  // namespace qb::shell
