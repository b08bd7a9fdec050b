/*
 * Runs the extraction-cache commands by checking the folder first and leaving the work to the
 * `archives` functions. The four bodies that take a sync folder pass it through
 * `authorized_folder` and return its error before any archive or cache is touched. `open_file`
 * takes no folder from the page and supplies the configured one instead.
 */
#include "shell/commands/archive_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "archives/archive_extraction.hpp"
#include "archives/cache_maintenance.hpp"
#include "archives/file_drag.hpp"
#include "archives/file_opener.hpp"
#include "archives/open_file.hpp"
#include "archives/preview_extraction_state.hpp"
#include "shell/commands/authorized_folder.hpp"

namespace qb::shell {

Result<std::string> extract_from_archive(AppState& state, const SyncDir& sync_dir,
                                         const archives::ExtractRequest& request) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto path =
      archives::extract_for_preview(*state.preview_extraction, state.runtime, sync_dir, *folder, request);
  // Only the message goes on, since this body's errors are plain text.
  if (!path) return fail(std::move(path.error().message));
  return std::move(*path);
}

Result<bool> extract_and_drag(AppState& state, const SyncDir& sync_dir,
                              const archives::ExtractRequest& request) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  auto path = archives::extract_for_drag(state.runtime, *folder, request);
  if (!path) return fail(path.error());
  return archives::drag_file_out(*state.main_thread, state.file_drag, *path);
}

Result<std::int64_t> get_extraction_cache_size(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  const std::uint64_t size = archives::extraction_cache_size(*folder);
  // The clamp comes before the cast: a size above 9223372036854775807 is answered as that maximum
  // instead of turning negative.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(size, kMax));
}

Status clear_extraction_cache(AppState& state, const SyncDir& sync_dir) {
  auto folder = authorized_folder(state, sync_dir);
  if (!folder) return fail(folder.error());
  return archives::clear_extraction_cache(*folder);
}

Status open_file(AppState& state, const std::string& path) {
  // Stays empty when there is no configured folder; `archives::open_file` is still called and
  // decides what that means for the path.
  std::optional<std::filesystem::path> folder;
  if (auto configured = state.configured_sync_folder()) folder = *configured;
  return archives::open_file(path, folder, *state.file_opener);
}

}  // namespace qb::shell
