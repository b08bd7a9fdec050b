#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/embedding/synonyms.hpp"
#include "catalog/index/deferred_rows.hpp"
#include "catalog/index/fetched_object.hpp"
#include "catalog/index/summary_contribution.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/log_checkpointer.hpp"
#include "catalog/store/statement_cache.hpp"
#include "catalog/store/transaction.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Writes fetched objects into every table of the catalog that describes them, each object all or
// nothing: its document, its files (with fresh ordinals and their synced-file records), its
// per-object row, tags, full-text row and vector, and its producer's summary. A refresh keeps one
// writer for all its objects so the statements are prepared once. The writer must not outlive
// the connection. Its connection commits without waiting for the disk (synchronous NORMAL): the
// index is the service's data, which a refresh cut short by a power failure writes again.
class LibraryIndexWriter {
 public:
  LibraryIndexWriter(const CatalogConnection& connection, std::filesystem::path sync_dir,
                     SynonymMap synonyms);
  // Commits the objects of an open group (see group_commits).
  ~LibraryIndexWriter();
  LibraryIndexWriter(const LibraryIndexWriter&) = delete;
  LibraryIndexWriter& operator=(const LibraryIndexWriter&) = delete;

  // From now on objects are committed in groups instead of one by one: a commit rewrites the
  // catalog's hot pages and flushes the full-text index, so committing each object alone made the
  // index phase of a large library spend most of its time committing. A group commits by itself
  // after kGroupObjects objects or kGroupAge, on commit(), and when the writer is dropped. Call
  // commit() before waiting for anything, so the catalog's write lock is never held while idle.
  // A crash loses at most the objects of the open group. While grouping, the log is copied into
  // the catalog after each group's commit by a thread of the writer's own (see LogCheckpointer),
  // and by the commits as usual again once the writer goes.
  void group_commits();

  // Commits the open group, if any.
  Status commit();

  // Writes one object. `total_objects` is the number of objects the refresh kept from the
  // listing. On failure nothing of this object has changed, and the text says why: a file
  // document's fault ("mismatched_object_id", ...) or the database's message.
  Status write(const FetchedObject& object, const std::optional<std::vector<float>>& embedding,
               std::int64_t total_objects);

 private:
  static constexpr std::int64_t kGroupObjects = 256;
  static constexpr std::chrono::milliseconds kGroupAge{500};
  // Pages in the write-ahead log (64 MiB) before a group's commit checkpoints it, when no thread
  // of the writer's own copies the log.
  static constexpr int kGroupCheckpointFrames = 16384;
  // Pages written to the log (256 MiB) before the writer lets it start over.
  static constexpr int kRestartFrames = 65536;

  static int log_frames_written(const CatalogConnection& connection);
  void after_group_commit();

  StatementCache statements_;
  PendingSummaries summaries_;  // of the open group, or of the object being written
  // The full-text rows and vectors of the open group's objects, in the order written, written
  // when the group commits. A full-text row written inside an object's savepoint became an index
  // segment of its own when the savepoint ended, and merging those made each object slower the
  // more objects were written before it; a vector written there had the pages it changed copied
  // aside for a rollback that the group's own rollback covers.
  std::vector<SearchRow> held_search_rows_;
  std::vector<ObjectVector> held_vectors_;
  std::filesystem::path sync_dir_;
  SynonymMap synonyms_;
  bool grouping_ = false;
  std::optional<Transaction> group_;
  std::int64_t group_objects_ = 0;
  std::chrono::steady_clock::time_point group_started_;
  std::unique_ptr<LogCheckpointer> checkpointer_;
  int frames_written_ = 0;
  int frames_since_restart_ = 0;
};

// One object with a writer of its own; see LibraryIndexWriter::write.
Status write_library_index(const CatalogConnection& connection, const std::filesystem::path& sync_dir,
                           const FetchedObject& object, const std::optional<std::vector<float>>& embedding,
                           std::int64_t total_objects, const SynonymMap& synonyms);

}  // namespace qb::catalog
