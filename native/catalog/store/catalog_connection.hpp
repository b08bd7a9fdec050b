#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

#include "catalog/store/statement.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// How long a statement that finds the catalog locked keeps retrying before SQLite's busy error.
inline constexpr int kBusyTimeoutMs = 5000;

// Pages in the write-ahead log after which a commit checkpoints it (SQLite's own default).
inline constexpr int kAutoCheckpointFrames = 1000;

enum class ConnectionKind { writing, read_only };

// The rows a writing connection changed since its last commit (change capture).
struct PendingChanges;

// One SQLite connection to one catalog file, owned by one command or run step and used by one
// thread at a time. Closed when dropped; statements must not outlive it.
class CatalogConnection {
 public:
  // Opens `db_file` with the open mode of `kind` and the busy timeout; nothing else. A writing
  // open creates a missing file.
  static Result<CatalogConnection> open_file(const std::filesystem::path& db_file, ConnectionKind kind);

  CatalogConnection(CatalogConnection&& other) noexcept;
  CatalogConnection& operator=(CatalogConnection&& other) noexcept;
  CatalogConnection(const CatalogConnection&) = delete;
  CatalogConnection& operator=(const CatalogConnection&) = delete;
  ~CatalogConnection();

  sqlite3* handle() const { return db_; }
  ConnectionKind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }

  Result<Statement> prepare(std::string_view sql) const { return Statement::prepare(db_, sql); }
  // Runs SQL without parameters, every statement in it, discarding rows.
  Status execute(std::string_view sql) const;

  // The state shared by the change callbacks, kept alive while the connection is open; the
  // callbacks are removed before the connection closes.
  void set_pending_changes(std::shared_ptr<PendingChanges> pending) { pending_changes_ = std::move(pending); }
  PendingChanges* pending_changes() const { return pending_changes_.get(); }

  // Pages in the write-ahead log after which a commit of this connection checkpoints it; the
  // change callbacks, which take over SQLite's automatic checkpoint, read it at each commit.
  void set_checkpoint_frames(int frames) const { checkpoint_frames_->store(frames); }
  const std::shared_ptr<std::atomic<int>>& checkpoint_frames() const { return checkpoint_frames_; }

 private:
  CatalogConnection(sqlite3* db, ConnectionKind kind, std::filesystem::path path)
      : db_(db), kind_(kind), path_(std::move(path)) {}
  void close();

  sqlite3* db_ = nullptr;
  ConnectionKind kind_ = ConnectionKind::read_only;
  std::filesystem::path path_;
  std::shared_ptr<PendingChanges> pending_changes_;
  std::shared_ptr<std::atomic<int>> checkpoint_frames_ =
      std::make_shared<std::atomic<int>>(kAutoCheckpointFrames);
};

}  // namespace qb::catalog
