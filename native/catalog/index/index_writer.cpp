#include "catalog/index/index_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "catalog/embedding/tags.hpp"
#include "catalog/index/deferred_rows.hpp"
#include "catalog/index/object_index_fields.hpp"
#include "catalog/index/summary_contribution.hpp"
#include "catalog/store/downloadable_document.hpp"
#include "catalog/store/downloadable_entry.hpp"
#include "catalog/store/file_presence.hpp"
#include "catalog/store/library_meta_store.hpp"
#include "catalog/store/log_checkpointer.hpp"
#include "catalog/store/savepoint.hpp"
#include "catalog/store/sql_clock.hpp"
#include "catalog/store/synced_file_layout.hpp"
#include "catalog/store/transaction.hpp"
#include "core/log.hpp"

namespace qb::catalog {
namespace {

// One downloadable, checked, with the compact text it is stored as (the entry's own, which
// outlives the write).
struct CheckedFile {
  DownloadableColumns columns;
  std::string_view payload;
  // The "size" and "updatedAt" values SQLite reads out of the payload, where they are of the usual
  // types: an integer size, a text update time; none (absent or null) stands for NULL.
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  bool plain_figures = true;  // both fields are absent, null or of those types
};

// `document` is the entry's head: its top-level members, all that is read here.
CheckedFile checked_file(const Json& document, std::string_view payload, DownloadableColumns columns) {
  CheckedFile file{std::move(columns), payload, {}, {}, true};
  if (const auto size = document.find(downloadable_document::kSize);
      size != document.end() && !size->is_null()) {
    const bool fits =
        size->is_number_integer() &&
        (!size->is_number_unsigned() ||
         size->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (fits) {
      file.size = size->get<std::int64_t>();
    } else {
      file.plain_figures = false;
    }
  }
  if (const auto updated = document.find(downloadable_document::kUpdatedAt);
      updated != document.end() && !updated->is_null()) {
    if (updated->is_string()) {
      file.updated_at = updated->get<std::string>();
    } else {
      file.plain_figures = false;
    }
  }
  return file;
}

Result<std::vector<CheckedFile>> check_files(const FetchedObject& object) {
  std::vector<CheckedFile> files;
  files.reserve(object.downloadables.size());
  for (const DownloadableEntry& entry : object.downloadables) {
    const Json head = downloadable_entry_head(entry.text);
    auto columns = read_downloadable_columns(head, object.object_id);
    if (!columns) return fail(std::move(columns.error()));
    files.push_back(checked_file(head, entry.text, std::move(*columns)));
  }
  return files;
}

// What the object's files add to their producers' summaries, from the documents in hand instead
// of read back out of the stored ones; none when a figure is of a type whose sum or maximum only
// SQLite should work out.
std::optional<std::vector<FileFigures>> file_figures(const std::vector<CheckedFile>& files) {
  std::vector<FileFigures> figures;
  figures.reserve(files.size());
  for (const CheckedFile& file : files) {
    if (!file.plain_figures) return std::nullopt;
    figures.push_back({file.columns.producer, file.size, file.updated_at});
  }
  return figures;
}

// A path as text; bytes that are not UTF-8 become U+FFFD so the record stays readable.
std::string path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  auto valid = parse_json(quote(native));
  return valid && valid->is_string() ? valid->get<std::string>() : native;
}

class ObjectWrite {
 public:
  // With `hold_rows` the object's full-text row and vector are not written but kept for
  // take_search_row() and take_vector().
  ObjectWrite(StatementCache& statements, const std::filesystem::path& sync_dir, const SynonymMap& synonyms,
              const FetchedObject& object, bool hold_rows)
      : statements_(statements),
        sync_dir_(sync_dir),
        synonyms_(synonyms),
        object_(object),
        hold_rows_(hold_rows) {}

  std::optional<SearchRow> take_search_row() { return std::exchange(held_search_row_, std::nullopt); }
  std::optional<ObjectVector> take_vector() { return std::exchange(held_vector_, std::nullopt); }

  // Writes the object's rows; its producers' summaries change by what the result says.
  Result<SummaryChange> run(const std::optional<std::vector<float>>& embedding, std::int64_t total_objects,
                            const PendingSummaries& summaries) {
    auto files = check_files(object_);
    if (!files) return fail(std::move(files.error()));
    std::vector<DownloadableColumns> columns;
    columns.reserve(files->size());
    for (const CheckedFile& file : *files) columns.push_back(file.columns);
    const ObjectIndexFields fields = derive_object_index_fields(object_.detail, columns);

    if (auto ok = write_rows(*files, fields, embedding, total_objects); !ok)
      return fail(std::move(ok.error()));
    auto after =
        read_summary_contribution(statements_, object_.object_id, fields.numeric_id, file_figures(*files));
    if (!after) return fail(std::move(after.error()));
    return summary_change(statements_, summaries, before_, *after);
  }

 private:
  Result<StatementLease> statement(std::string_view sql) { return statements_.get(sql); }

  Status write_rows(const std::vector<CheckedFile>& files, const ObjectIndexFields& fields,
                    const std::optional<std::vector<float>>& embedding, std::int64_t total_objects) {
    if (auto ok = write_meta(total_objects); !ok) return ok;
    if (auto ok = write_detail(); !ok) return ok;
    auto before = read_summary_contribution(statements_, object_.object_id, fields.numeric_id);
    if (!before) return fail(std::move(before.error()));
    before_ = std::move(*before);
    if (auto ok = replace_files(files); !ok) return ok;
    if (auto ok = settle_synced_files(files); !ok) return ok;
    if (fields.numeric_id != 0) {
      if (auto ok = write_object_row(fields); !ok) return ok;
      if (auto ok = replace_tags(fields); !ok) return ok;
      if (auto ok = replace_search_row(fields); !ok) return ok;
      if (embedding) {
        if (auto ok = replace_embedding(fields.numeric_id, *embedding); !ok) return ok;
      }
    }
    return {};
  }

  Status write_meta(std::int64_t total_objects) {
    auto upsert = statement(library_meta_upsert_sql());
    if (!upsert) return fail(std::move(upsert.error()));
    return upsert_library_meta(**upsert, std::nullopt, total_objects);
  }

  Status write_detail() {
    // Without a detail the object's earlier document stays: a failed detail fetch loses nothing.
    if (!object_.detail) return {};
    auto upsert = statement(
        "INSERT INTO objects (object_id, payload) VALUES (?1, ?2)\n"
        "ON CONFLICT(object_id) DO UPDATE SET payload = excluded.payload");
    if (!upsert) return fail(std::move(upsert.error()));
    if (auto ok = (*upsert)->bind(1, object_.object_id); !ok) return ok;
    if (auto ok = (*upsert)->bind(2, to_compact(*object_.detail)); !ok) return ok;
    return (*upsert)->run();
  }

  Result<std::int64_t> next_ordinal() {
    // A bare MAX over the row id is answered from the end of the table, not by a scan.
    auto select = statement("SELECT MAX(ordinal) FROM downloadables");
    if (!select) return fail(std::move(select.error()));
    auto row = (*select)->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row || (*select)->column_is_null(0)) return 0;
    return (*select)->column_int64(0) + 1;
  }

  Status replace_files(const std::vector<CheckedFile>& files) {
    auto remove = statement("DELETE FROM downloadables WHERE object_id = ?1");
    if (!remove) return fail(std::move(remove.error()));
    if (auto ok = (*remove)->bind(1, object_.object_id); !ok) return ok;
    if (auto ok = (*remove)->run(); !ok) return ok;
    if (files.empty()) return {};

    auto ordinal = next_ordinal();
    if (!ordinal) return fail(std::move(ordinal.error()));
    auto insert = statement(
        "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, "
        "payload, size_value)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert) return fail(std::move(insert.error()));
    Statement& row = **insert;
    // The documents are the bulk of what a library writes: each is bound where it lies instead of
    // being copied first (the lease clears the bindings when it goes, before the documents do).
    for (const CheckedFile& file : files) {
      row.reset();
      const DownloadableColumns& c = file.columns;
      for (auto ok : {row.bind(1, (*ordinal)++), row.bind(2, c.object_id), row.bind(3, c.producer),
                      row.bind(4, c.pack), row.bind(5, c.file_name), row.bind(6, c.numeric_object_id),
                      row.bind_in_place(7, file.payload), row.bind(8, file.size)}) {
        if (!ok) return ok;
      }
      if (auto ok = row.run(); !ok) return ok;
    }
    return {};
  }

  // Records each file that already lies at its place in the sync folder, and forgets the record
  // of one that is not there. A look-up that fails otherwise (a folder that cannot be read, a
  // failing disk) says nothing about the file, and its record stands.
  Status settle_synced_files(const std::vector<CheckedFile>& files) {
    auto unsynced = never_synced(files);
    if (!unsynced) return fail(std::move(unsynced.error()));
    if (*unsynced) return {};
    // Most objects have no record at all (nothing of them synced yet): one look for any spares a
    // delete for each of their files.
    std::optional<bool> any_record;
    // A file whose folder is not there is not there either: one look at the folder spares one
    // for each of its files, which in a library not synced yet is every file.
    std::vector<std::pair<std::filesystem::path, bool>> folders;
    for (const CheckedFile& file : files) {
      const DownloadableColumns& c = file.columns;
      const auto place = downloadable_local_path(sync_dir_, c.producer, c.pack, c.file_name);
      if (!place) continue;
      const FilePresence presence =
          folder_missing(place->parent_path(), folders) ? FilePresence::absent : file_presence(*place);
      if (presence == FilePresence::present) {
        if (auto ok = record_synced_file(c, *place); !ok) return ok;
        any_record = true;
      } else if (presence == FilePresence::absent) {
        if (!any_record) {
          auto found = has_synced_file_record();
          if (!found) return fail(std::move(found.error()));
          any_record = *found;
        }
        if (!*any_record) continue;
        auto remove = statement("DELETE FROM synced_files WHERE object_id = ?1 AND file_name = ?2");
        if (!remove) return fail(std::move(remove.error()));
        if (auto ok = (*remove)->bind(1, object_.object_id); !ok) return ok;
        if (auto ok = (*remove)->bind(2, c.file_name); !ok) return ok;
        if (auto ok = (*remove)->run(); !ok) return ok;
      }
    }
    return {};
  }

  // Whether nothing of the object was ever synced: no record of it, and the folder of each of its
  // packs missing, so that none of its files can be there either. In a library not synced yet
  // that is every object, told without working out where each of its files would lie.
  Result<bool> never_synced(const std::vector<CheckedFile>& files) {
    if (files.empty()) return true;
    std::vector<std::pair<std::string_view, std::string_view>> packs;
    for (const CheckedFile& file : files) {
      const std::pair<std::string_view, std::string_view> pack{file.columns.producer, file.columns.pack};
      if (std::find(packs.begin(), packs.end(), pack) != packs.end()) continue;
      packs.push_back(pack);
      const auto folder = sync_dir_ / sanitize_path_segment(pack.first) / sanitize_path_segment(pack.second);
      if (file_presence(folder) != FilePresence::absent) return false;
    }
    auto found = has_synced_file_record();
    if (!found) return fail(std::move(found.error()));
    return !*found;
  }

  // Whether `folder` is missing, looked at once per object.
  static bool folder_missing(const std::filesystem::path& folder,
                             std::vector<std::pair<std::filesystem::path, bool>>& seen) {
    for (const auto& [known, missing] : seen) {
      if (known.native() == folder.native()) return missing;
    }
    const bool missing = file_presence(folder) == FilePresence::absent;
    seen.emplace_back(folder, missing);
    return missing;
  }

  Result<bool> has_synced_file_record() {
    auto select = statement("SELECT 1 FROM synced_files WHERE object_id = ?1 LIMIT 1");
    if (!select) return fail(std::move(select.error()));
    if (auto ok = (*select)->bind(1, object_.object_id); !ok) return fail(std::move(ok.error()));
    return (*select)->step();
  }

  Status record_synced_file(const DownloadableColumns& c, const std::filesystem::path& place) {
    auto upsert = statement(
        "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, " QB_SQL_NOW
        ")\n"
        "ON CONFLICT(object_id, file_name) DO UPDATE SET\n"
        "producer = excluded.producer, path = excluded.path,\n"
        "size = excluded.size, synced_at = excluded.synced_at");
    if (!upsert) return fail(std::move(upsert.error()));
    std::error_code error;
    const auto size = std::filesystem::file_size(place, error);
    for (auto ok : {(*upsert)->bind(1, object_.object_id), (*upsert)->bind(2, c.producer),
                    (*upsert)->bind(3, c.file_name), (*upsert)->bind(4, path_text(place)),
                    error ? (*upsert)->bind_null(5) : (*upsert)->bind(5, static_cast<std::int64_t>(size))}) {
      if (!ok) return ok;
    }
    return (*upsert)->run();
  }

  Status write_object_row(const ObjectIndexFields& fields) {
    // Dates and source that this fetch lacks keep their earlier values; `hidden` is the user's
    // and is never written here.
    auto upsert = statement(
        "INSERT INTO producer_objects (numeric_id, producer, object_name, pack, thumbnail_url, description,\n"
        "  library_added_at, created_at, updated_at, published_at, source)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
        "ON CONFLICT(numeric_id) DO UPDATE SET\n"
        "producer = excluded.producer, object_name = excluded.object_name,\n"
        "pack = excluded.pack, thumbnail_url = excluded.thumbnail_url,\n"
        "description = excluded.description,\n"
        "library_added_at = COALESCE(excluded.library_added_at, producer_objects.library_added_at),\n"
        "created_at = COALESCE(excluded.created_at, producer_objects.created_at),\n"
        "updated_at = COALESCE(excluded.updated_at, producer_objects.updated_at),\n"
        "published_at = COALESCE(excluded.published_at, producer_objects.published_at),\n"
        "source = COALESCE(excluded.source, producer_objects.source)");
    if (!upsert) return fail(std::move(upsert.error()));
    Statement& row = **upsert;
    for (auto ok : {row.bind(1, fields.numeric_id), row.bind(2, fields.producer), row.bind(3, fields.name),
                    row.bind(4, fields.pack), row.bind(5, fields.thumbnail_url),
                    row.bind(6, fields.description), row.bind(7, object_.library_added_at),
                    row.bind(8, object_.created_at), row.bind(9, object_.updated_at),
                    row.bind(10, object_.published_at), row.bind(11, object_.source)}) {
      if (!ok) return ok;
    }
    return row.run();
  }

  Status replace_tags(const ObjectIndexFields& fields) {
    auto remove = statement("DELETE FROM object_tags WHERE numeric_id = ?1");
    if (!remove) return fail(std::move(remove.error()));
    if (auto ok = (*remove)->bind(1, fields.numeric_id); !ok) return ok;
    if (auto ok = (*remove)->run(); !ok) return ok;
    if (fields.tags.empty()) return {};

    // Tags that normalise alike share one row, shown by the longest of their lowercased forms.
    auto insert = statement(
        "INSERT INTO object_tags (numeric_id, normalized_tag, display_name)\n"
        "VALUES (?1, ?2, ?3)\n"
        "ON CONFLICT(numeric_id, normalized_tag) DO UPDATE SET\n"
        "display_name = CASE\n"
        "WHEN LENGTH(excluded.display_name) > LENGTH(object_tags.display_name)\n"
        "THEN excluded.display_name ELSE object_tags.display_name END");
    if (!insert) return fail(std::move(insert.error()));
    Statement& row = **insert;
    for (const std::string& tag : fields.tags) {
      row.reset();
      for (auto ok : {row.bind(1, fields.numeric_id), row.bind(2, normalize_tag(tag)),
                      row.bind(3, lowercase_text(tag))}) {
        if (!ok) return ok;
      }
      if (auto ok = row.run(); !ok) return ok;
    }
    return {};
  }

  Status replace_search_row(const ObjectIndexFields& fields) {
    SearchRow row = search_row(fields, synonyms_);
    if (hold_rows_) {
      held_search_row_ = std::move(row);
      return {};
    }
    return write_search_row(statements_, row);
  }

  Status replace_embedding(std::int64_t numeric_id, const std::vector<float>& embedding) {
    ObjectVector vector = object_vector(numeric_id, embedding);
    if (hold_rows_) {
      held_vector_ = std::move(vector);
      return {};
    }
    return write_object_vector(statements_, vector);
  }

  StatementCache& statements_;
  const std::filesystem::path& sync_dir_;
  const SynonymMap& synonyms_;
  const FetchedObject& object_;
  const bool hold_rows_;
  std::optional<SearchRow> held_search_row_;
  std::optional<ObjectVector> held_vector_;
  SummaryContribution before_;
};

}  // namespace

LibraryIndexWriter::LibraryIndexWriter(const CatalogConnection& connection, std::filesystem::path sync_dir,
                                       SynonymMap synonyms)
    : statements_(connection), sync_dir_(std::move(sync_dir)), synonyms_(std::move(synonyms)) {
  // Waiting for the disk at every commit would make the index phase of a large library take
  // minutes. In WAL mode this still never corrupts the catalog; a power cut can only lose the last
  // objects written, which the next refresh writes again. Without it the index is only slower.
  (void)connection.execute("PRAGMA synchronous = NORMAL");
  // Each object's savepoint journals the pages it changes: in memory, not in a temporary file
  // written and read back for every object.
  (void)connection.execute("PRAGMA temp_store = MEMORY");
  // A group's pages stay in memory until its commit instead of being written to the log and read
  // back while the group is still being written. Not more: a larger cache spreads each object's
  // page visits over more memory, and late objects of a large library were written up to half as
  // slowly again as the first ones (a quarter with this size, and the whole write is faster).
  (void)connection.execute("PRAGMA cache_size = -16384");
}

LibraryIndexWriter::~LibraryIndexWriter() {
  // Every object of the open group was written whole and reported as written: keep it.
  if (auto ok = commit(); !ok)
    log::warn("catalog", "[index] committing the last written objects failed: " + ok.error());
  // A copy of the log under way ends first; the connection's commits checkpoint as usual again.
  checkpointer_.reset();
  if (grouping_) statements_.connection().set_checkpoint_frames(kAutoCheckpointFrames);
}

void LibraryIndexWriter::group_commits() {
  grouping_ = true;
  // Each checkpoint copies the log into the catalog and waits for the disk twice; made by the
  // commits themselves it was the slowest part of writing a library. A thread of its own makes
  // the copies while the objects go on being written; without one, the commits make fewer.
  const CatalogConnection& connection = statements_.connection();
  auto checkpointer = LogCheckpointer::start(connection.path());
  if (!checkpointer) {
    log::warn("catalog", "[index] the log is checkpointed by the writer itself: " + checkpointer.error());
    connection.set_checkpoint_frames(kGroupCheckpointFrames);
    return;
  }
  checkpointer_ = std::move(*checkpointer);
  connection.set_checkpoint_frames(std::numeric_limits<int>::max());
  frames_written_ = log_frames_written(connection);
}

int LibraryIndexWriter::log_frames_written(const CatalogConnection& connection) {
  // In WAL mode the pages a connection has written out are the frames it added to the log.
  int current = 0;
  int highest = 0;
  if (sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0) != SQLITE_OK)
    return 0;
  return current;
}

void LibraryIndexWriter::after_group_commit() {
  if (!checkpointer_) return;
  const CatalogConnection& connection = statements_.connection();
  const int written = log_frames_written(connection);
  frames_since_restart_ += std::max(0, written - frames_written_);
  frames_written_ = written;
  // The log starts over from its beginning only when a writer begins while every frame of it is
  // in the catalog, which copies made beside a busy writer never achieve. Now and then the writer
  // copies the last group's frames itself, between two groups, once the copy of those before them
  // is done: the log stays a few hundred megabytes instead of growing with the library.
  if (frames_since_restart_ >= kRestartFrames) {
    checkpointer_->wait_idle();
    (void)sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
    frames_since_restart_ = 0;
    return;
  }
  checkpointer_->request();
}

Status LibraryIndexWriter::write(const FetchedObject& object,
                                 const std::optional<std::vector<float>>& embedding,
                                 std::int64_t total_objects) {
  const CatalogConnection& connection = statements_.connection();
  if (!grouping_) {
    auto transaction = Transaction::begin(connection);
    if (!transaction) return fail(std::move(transaction.error()));
    auto change = ObjectWrite(statements_, sync_dir_, synonyms_, object, false)
                      .run(embedding, total_objects, summaries_);
    if (!change) return fail(std::move(change.error()));
    summaries_.take(std::move(*change));
    if (auto ok = summaries_.flush(statements_); !ok) {
      summaries_.discard();
      return ok;
    }
    return transaction->commit();
  }

  if (!group_) {
    auto transaction = Transaction::begin(connection);
    if (!transaction) return fail(std::move(transaction.error()));
    group_.emplace(std::move(*transaction));
    group_objects_ = 0;
    group_started_ = std::chrono::steady_clock::now();
  }
  {
    // The object's own savepoint keeps its write all or nothing inside the group.
    auto savepoint = Savepoint::begin(connection);
    if (!savepoint) return fail(std::move(savepoint.error()));
    ObjectWrite object_write(statements_, sync_dir_, synonyms_, object, true);
    auto change = object_write.run(embedding, total_objects, summaries_);
    if (!change) return fail(std::move(change.error()));
    if (auto ok = savepoint->release(); !ok) return ok;
    // The group's summary rows are written once, when it commits.
    summaries_.take(std::move(*change));
    if (auto search = object_write.take_search_row()) held_search_rows_.push_back(std::move(*search));
    if (auto vector = object_write.take_vector()) held_vectors_.push_back(std::move(*vector));
  }
  ++group_objects_;
  if (group_objects_ >= kGroupObjects || std::chrono::steady_clock::now() - group_started_ >= kGroupAge) {
    return commit();
  }
  return {};
}

Status LibraryIndexWriter::commit() {
  if (!group_) return {};
  Status ok;
  for (const SearchRow& search : held_search_rows_) {
    ok = write_search_row(statements_, search);
    if (!ok) break;
  }
  for (const ObjectVector& vector : held_vectors_) {
    if (!ok) break;
    ok = write_object_vector(statements_, vector);
  }
  if (ok) ok = summaries_.flush(statements_);
  if (ok) ok = group_->commit();
  // A failed commit rolls the whole group back, its summaries and held rows with it.
  held_search_rows_.clear();
  held_vectors_.clear();
  summaries_.discard();
  group_.reset();
  if (ok) after_group_commit();
  return ok;
}

Status write_library_index(const CatalogConnection& connection, const std::filesystem::path& sync_dir,
                           const FetchedObject& object, const std::optional<std::vector<float>>& embedding,
                           std::int64_t total_objects, const SynonymMap& synonyms) {
  return LibraryIndexWriter(connection, sync_dir, synonyms).write(object, embedding, total_objects);
}

}  // namespace qb::catalog
