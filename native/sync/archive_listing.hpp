#pragma once

// Background listing of downloaded archives into their catalog records: one archive right after
// a sync has recorded it (enrichment), or every synced archive of a sync folder (back-fill). Both
// only log their failures; nobody waits for them, and the tasks share the change layer, so they
// may outlive whoever started them. The runtime is the app's, which waits for its tasks.

#include <memory>
#include <string>
#include <vector>

#include "catalog/changes/reactive_layer.hpp"
#include "core/runtime.hpp"
#include "sync/task_limit.hpp"

namespace qb::sync {

// Archives of one sync, or of one back-fill run, listed at a time.
inline constexpr std::size_t kArchiveListingLimit = 4;

struct ArchiveTask {
  std::string path;  // the file on disk
  std::string sync_dir;
  std::string file_name;
  std::string object_id;
};

struct SyncedArchive {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string path;
};

// Whether the path's last component ends in ".zip" (any case) after a dot that is not its first
// character.
bool has_zip_extension(std::string_view path);

// Lists one recorded file into its record when it is a ".zip", under the sync's `limit`.
void enrich_archive_contents(std::shared_ptr<const catalog::ReactiveLayer> layer, TaskLimit& limit,
                             ArchiveTask task);

// Every archive recorded as synced in the folder's catalog, in the query's order. Empty when
// there is no catalog; other failures are logged.
std::vector<SyncedArchive> list_synced_archives(const std::string& sync_dir);

// Lists every synced archive of the folder, at most `kArchiveListingLimit` at a time, and
// returns when all are done. Each listing is stored holding the folder's lock, and only when its
// archive is still the file that was read.
void backfill_enrichment_task(Runtime& runtime, const std::string& sync_dir,
                              const std::shared_ptr<const catalog::ReactiveLayer>& layer);

// Starts the back-fill of every synced archive of the folder and returns at once.
void spawn_backfill_enrichment(Runtime& runtime, std::string sync_dir,
                               std::shared_ptr<const catalog::ReactiveLayer> layer);

}  // namespace qb::sync
