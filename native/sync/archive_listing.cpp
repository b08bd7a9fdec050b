/*
 * Reads the file lists of downloaded ZIP archives and stores them in the catalog, through tasks
 * run under a limit. list_into_catalog() handles one archive for both callers:
 * enrich_archive_contents() queues a single archive and returns, while the back-fill collects
 * synced archives from the catalog, queues a task for each ZIP and waits for them to finish. A
 * failure is logged and ends only that archive's listing.
 */
#include "sync/archive_listing.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "catalog/catalog_database.hpp"
#include "core/log.hpp"
#include "sync/archive_contents.hpp"
#include "sync/sync_folder_lock.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kListingLog = "sync";

// The file as it was when it was listed: a file put in its place since is another archive.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // The inode reveals a file renamed into place; size and modification time reveal one rewritten
  // in place.
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The texts of one kind of listing: "[enrichment]" or "[backfill]". The enrichment runs inside
// its sync, which holds the folder. The back-fill takes the folder only to store each listing,
// so a sync or refresh started meanwhile waits for one store and not for the whole back-fill;
// a listing whose archive was replaced while it was read is dropped (the run that replaced it
// lists the new one).
void list_into_catalog(std::string_view tag, const catalog::ReactiveLayer& layer, const ArchiveTask& task,
                       bool take_folder) {
  const std::string prefix = "[" + std::string(tag) + "] failed to ";
  // Taken before the archive is read, so that a replacement during the read shows up as a
  // difference later.
  const auto before = identity_of(task.path);
  auto entries = list_zip_entries(task.path);
  if (!entries) {
    log::warn(kListingLog, prefix + "read zip " + task.path + ": " + entries.error());
    return;
  }
  // Declared outside the block below so that the lock is held through the store. The connection is
  // declared later and so closes before the folder is released.
  std::optional<SyncFolderLock> folder;
  if (take_folder) {
    auto taken = SyncFolderLock::wait(task.sync_dir, kFolderPatience);
    if (!taken) {
      log::warn(kListingLog, prefix + "update contents for " + task.file_name + ": " + taken.error().message);
      return;
    }
    folder.emplace(std::move(*taken));
    // Compared only once the folder is held, since the file could still change while waiting. Two
    // failed lookups would compare equal, hence the separate test of the first.
    if (!before || identity_of(task.path) != before) return;
  }
  auto connection = catalog::open_catalog(task.sync_dir, layer);
  if (!connection) {
    log::warn(kListingLog, prefix + "open catalog for " + task.file_name + ": " + connection.error());
    return;
  }
  if (auto stored = store_archive_contents(*connection, task.object_id, task.file_name, *entries); !stored) {
    log::warn(kListingLog, prefix + "update contents for " + task.file_name + ": " + stored.error());
  }
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Looks only at the last path component: "a/b.ZIP" passes, while "a.zip/b", "b.zip.part" and a
// file named just ".zip" do not.
bool has_zip_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_iequals(last.substr(dot + 1), "zip");
}

void enrich_archive_contents(std::shared_ptr<const catalog::ReactiveLayer> layer, TaskLimit& limit,
                             ArchiveTask task) {
  if (!has_zip_extension(task.path)) return;
  // The task owns its copy of the arguments and a share of the layer, because it may run after the
  // caller has returned.
  limit.submit([layer = std::move(layer), task = std::move(task)] {
    list_into_catalog("enrichment", *layer, task, false);
  });
}

// Failures give an empty list and a log line, so a caller cannot tell them from a catalog without
// archives.
std::vector<SyncedArchive> list_synced_archives(const std::string& sync_dir) {
  std::vector<SyncedArchive> rows;
  auto connection = catalog::open_catalog_read_only(sync_dir);
  if (!connection) {
    log::warn(kListingLog, "[backfill] failed to open catalog: " + connection.error());
    return rows;
  }
  // The open can succeed without yielding a connection; that counts as no archives.
  if (!*connection) return rows;
  // The LIKE matches text, so it relies on compact JSON: a space after the colon would hide the
  // record. A match elsewhere in the payload does no harm, since storing checks the kind and
  // leaves other records unchanged.
  auto query = (*connection)
                   ->prepare(
                       "SELECT d.object_id, d.producer, d.file_name, s.path\n"
                       "    FROM downloadables d\n"
                       "    JOIN synced_files s ON d.object_id = s.object_id AND d.file_name = s.file_name\n"
                       "    WHERE d.payload LIKE '%\"type\":\"archive\"%'");
  if (!query) {
    log::warn(kListingLog, "[backfill] failed to prepare query: " + query.error());
    return rows;
  }
  while (true) {
    auto row = query->step();
    if (!row) {
      log::warn(kListingLog, "[backfill] failed to query archives: " + row.error());
      // Drops the rows read so far too, so a failed query never leads to a partial back-fill.
      return {};
    }
    if (!*row) break;
    auto object_id = query->column_text(0);
    auto producer = query->column_text(1);
    auto file_name = query->column_text(2);
    auto path = query->column_text(3);
    if (!object_id || !producer || !file_name || !path) continue;
    rows.push_back({std::move(*object_id), std::move(*producer), std::move(*file_name), std::move(*path)});
  }
  return rows;
}

// Blocks the calling thread until the last queued listing has ended.
void backfill_enrichment_task(Runtime& runtime, const std::string& sync_dir,
                              const std::shared_ptr<const catalog::ReactiveLayer>& layer) {
  const auto archives = list_synced_archives(sync_dir);
  if (archives.empty()) return;

  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;
  };
  // Shared with the tasks, so the mutex outlives the last task's unlock even if the waiting
  // function has already returned.
  auto pending = std::make_shared<Pending>();
  auto limit = TaskLimit::make(runtime, kArchiveListingLimit);
  for (const auto& archive : archives) {
    if (!has_zip_extension(archive.path)) continue;
    {
      // Counted before the task is queued: a fast task would otherwise decrement a zero count and
      // wrap it around.
      std::lock_guard lock(pending->mutex);
      ++pending->left;
    }
    ArchiveTask task{archive.path, sync_dir, archive.file_name, archive.object_id};
    limit->submit([layer, pending, task = std::move(task)] {
      // Counts down in a destructor, so that an early return or an exception in the listing cannot
      // leave the waiter blocked forever.
      struct Finish {
        Pending& p;
        ~Finish() {
          std::lock_guard lock(p.mutex);
          if (--p.left == 0) p.done.notify_all();
        }
      } finish{*pending};
      list_into_catalog("backfill", *layer, task, true);
    });
  }
  std::unique_lock lock(pending->mutex);
  // Returns at once when the count is already zero, as when none of the archives has a .zip name.
  pending->done.wait(lock, [&] { return pending->left == 0; });
}

void spawn_backfill_enrichment(Runtime& runtime, std::string sync_dir,
                               std::shared_ptr<const catalog::ReactiveLayer> layer) {
  // The runtime is captured by reference and must outlive this task; the folder name and the layer
  // are moved in.
  runtime.spawn_blocking([&runtime, sync_dir = std::move(sync_dir), layer = std::move(layer)] {
    backfill_enrichment_task(runtime, sync_dir, layer);
  });
}

}  // namespace qb::sync
