#include "catalog/changes/change_hooks.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/log.hpp"

namespace qb::catalog {

// Shared by the callbacks of one connection.
struct PendingChanges {
  std::mutex mutex;
  ChangedRows rows;        // touched since the last commit or rollback
  ChangedRows committing;  // handed over by the commit callback, waiting for the commit to land
  bool after_commit = false;
  ChangeSender sender;
  std::filesystem::path db_path;
  std::shared_ptr<std::atomic<int>> checkpoint_frames;

  // Sends `changes` as one batch; a forwarder that has ended cannot announce anything, so the
  // batch is dropped then.
  void send(ChangedRows&& changes) {
    ChangeBatch batch;
    batch.changes = std::move(changes);
    batch.db_path = db_path;
    sender.send(std::move(batch));
  }
};

namespace {

void warn_commit_failure() noexcept {
  try {
    log::warn("qb::catalog::reactive", "[reactive] panic in commit_hook \u2014 swallowed, commit proceeds");
  } catch (...) {
  }
}

void on_row_change(void* context, int /*action*/, const char* /*database*/, const char* table,
                   sqlite3_int64 rowid) noexcept {
  // Nothing may unwind into SQLite; a row that cannot be recorded simply goes unannounced.
  try {
    auto& pending = *static_cast<PendingChanges*>(context);
    const std::string_view name = table ? std::string_view(table) : std::string_view();
    std::lock_guard lock(pending.mutex);
    auto it = pending.rows.find(name);
    if (it == pending.rows.end())
      it = pending.rows.emplace(std::string(name), ChangedRows::mapped_type{}).first;
    it->second.insert(rowid);
  } catch (...) {
  }
}

int on_commit(void* context) noexcept {
  try {
    auto& pending = *static_cast<PendingChanges*>(context);
    std::lock_guard lock(pending.mutex);
    if (pending.rows.empty()) return 0;
    if (pending.after_commit) {
      merge_changed_rows(pending.committing, std::exchange(pending.rows, ChangedRows{}));
    } else {
      pending.send(std::exchange(pending.rows, ChangedRows{}));
    }
  } catch (...) {
    warn_commit_failure();
  }
  // Never turn the commit into a rollback.
  return 0;
}

// Runs after a commit has landed in the write-ahead log and the write lock is released.
int on_wal_commit(void* context, sqlite3* db, const char* database, int frames) noexcept {
  // What SQLite's own automatic checkpoint would have done, which this callback replaces.
  auto& pending = *static_cast<PendingChanges*>(context);
  if (frames >= pending.checkpoint_frames->load()) sqlite3_wal_checkpoint(db, database);
  try {
    std::lock_guard lock(pending.mutex);
    if (!pending.committing.empty()) pending.send(std::exchange(pending.committing, ChangedRows{}));
  } catch (...) {
    warn_commit_failure();
  }
  return SQLITE_OK;
}

void on_rollback(void* context) noexcept {
  try {
    auto& pending = *static_cast<PendingChanges*>(context);
    std::lock_guard lock(pending.mutex);
    pending.rows.clear();
    // A commit that failed after its callback ran and was then rolled back never landed.
    pending.committing.clear();
  } catch (...) {
  }
}

}  // namespace

void register_change_hooks(const ReactiveLayer& layer, CatalogConnection& connection,
                           std::filesystem::path db_path) {
  auto pending = std::make_shared<PendingChanges>();
  pending->sender = layer.sender();
  pending->db_path = std::move(db_path);
  pending->checkpoint_frames = connection.checkpoint_frames();
  sqlite3* db = connection.handle();
  sqlite3_update_hook(db, on_row_change, pending.get());
  sqlite3_commit_hook(db, on_commit, pending.get());
  sqlite3_rollback_hook(db, on_rollback, pending.get());
  sqlite3_wal_hook(db, on_wal_commit, pending.get());
  // Replaces (and so releases) the state of any callbacks installed before.
  connection.set_pending_changes(std::move(pending));
}

void announce_changes_after_commit(CatalogConnection& connection) {
  if (PendingChanges* pending = connection.pending_changes()) {
    std::lock_guard lock(pending->mutex);
    pending->after_commit = true;
  }
}

}  // namespace qb::catalog
