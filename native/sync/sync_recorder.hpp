#pragma once

// A sync's records of the files it put in place, written in batches on the run's one catalog
// connection. Each commit syncs the catalog's log to disk once, so a file costs its own
// `fdatasync` and a share of one batch's, instead of a connection and a commit of its own for the
// record, the listing and the report each.
//
// A file is at its final name before it is recorded: one that is in place when the process dies
// before its batch is committed is found, and recorded, by the next reconciliation.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"
#include "sync/download_runner.hpp"
#include "sync/task_limit.hpp"

namespace qb::sync {

// A batch is committed once it holds this many files, or once its oldest waits this long.
inline constexpr std::size_t kRecordBatchFiles = 256;
inline constexpr std::chrono::milliseconds kRecordBatchInterval{100};

class SyncRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  // A write that joins a batch's transaction (the run's report).
  using Also = std::function<Status(const catalog::CatalogConnection&)>;

  // `connection` must outlive the recorder. Archives are listed under `listings`.
  SyncRecorder(const catalog::CatalogConnection& connection, std::string sync_dir,
               std::shared_ptr<TaskLimit> listings);
  ~SyncRecorder();  // closes
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // A file now at its final name; when it is a ".zip", its listing starts at once and joins a
  // later batch.
  void add(const DownloadedFile& file, Clock::time_point now = Clock::now());
  // Something that only the batch's other writes show (a failed file in the report).
  void mark_changed(Clock::time_point now = Clock::now());

  // When the next batch is due; none while nothing waits for one.
  std::optional<Clock::time_point> due_at() const;
  bool due(Clock::time_point now = Clock::now()) const;

  // Records the waiting files and the archive listings that have ended, then runs `also` (the
  // report), in one transaction. A file or listing that cannot be written is logged and left to
  // the next reconciliation or back-fill; a failing `also`, begin or commit fails the batch.
  Status commit(const Also& also);

  // Waits for the listings still running and stores the ones not yet committed, in one
  // transaction of their own: the run still holds its sync folder then. Idempotent.
  void close();

  // Files recorded by the commits so far.
  std::size_t recorded() const { return recorded_; }

 private:
  struct Inbox;

  const catalog::CatalogConnection& connection_;
  std::string sync_dir_;
  std::shared_ptr<TaskLimit> listings_;
  std::shared_ptr<Inbox> inbox_;
  std::vector<DownloadedFile> files_;
  std::optional<Clock::time_point> waiting_since_;
  std::size_t recorded_ = 0;
  bool closed_ = false;
};

}  // namespace qb::sync
