#include "catalog/change_hooks.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/log.hpp"

namespace qb::catalog {
namespace {

// The rows of one connection since its last commit or rollback, shared by its three callbacks.
struct PendingChanges {
  std::mutex mutex;
  ChangedRows rows;
  ChangeSender sender;
  std::filesystem::path db_path;
};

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
    ChangeBatch batch;
    {
      std::lock_guard lock(pending.mutex);
      if (pending.rows.empty()) return 0;
      batch.changes = std::exchange(pending.rows, ChangedRows{});
    }
    batch.db_path = pending.db_path;
    // A forwarder that has ended cannot announce anything: the batch is dropped.
    pending.sender.send(std::move(batch));
  } catch (...) {
    try {
      log::warn("qb::catalog::reactive", "[reactive] panic in commit_hook \u2014 swallowed, commit proceeds");
    } catch (...) {
    }
  }
  // Never turn the commit into a rollback.
  return 0;
}

void on_rollback(void* context) noexcept {
  try {
    auto& pending = *static_cast<PendingChanges*>(context);
    std::lock_guard lock(pending.mutex);
    pending.rows.clear();
  } catch (...) {
  }
}

}  // namespace

void register_change_hooks(const ReactiveLayer& layer, CatalogConnection& connection,
                           std::filesystem::path db_path) {
  auto pending = std::make_shared<PendingChanges>();
  pending->sender = layer.sender();
  pending->db_path = std::move(db_path);
  sqlite3* db = connection.handle();
  sqlite3_update_hook(db, on_row_change, pending.get());
  sqlite3_commit_hook(db, on_commit, pending.get());
  sqlite3_rollback_hook(db, on_rollback, pending.get());
  // Replaces (and so releases) the state of any callbacks installed before.
  connection.keep_hook_state(std::move(pending));
}

}  // namespace qb::catalog
