/*
 * Compares the catalog's downloadables and synced_files tables with the disk and answers the
 * resulting records. The reconciliation takes the folder lock and keeps it until it returns, reads
 * the existing records, and searches the disk for downloadables that have none. New records are
 * written in one transaction and stale ones deleted in a second. The search finishes before the
 * first write, so an unusable payload leaves the table as it was. The two read functions take no
 * folder lock and open the catalog read-only.
 */
#include "sync/reconcile_synced_files.hpp"

#include <sys/stat.h>

#include <string>
#include <unordered_set>

#include "catalog/catalog_database.hpp"
#include "catalog/store/downloadable_document.hpp"
#include "catalog/store/file_presence.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/synced_file_layout.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "catalog/store/transaction.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "sync/sync_folder_lock.hpp"
#include "sync/sync_report_document.hpp"

namespace qb::sync {
namespace {

// An object can have several files, so the id alone does not identify a record. The same pair
// selects the row to delete in remove_all.
struct RecordKey {
  std::string object_id;
  std::string file_name;
  bool operator==(const RecordKey&) const = default;
};

// Multiplying by 31 makes the order of the two parts count, so swapping them normally gives
// another hash. Collisions only cost time, since the equality above decides.
struct RecordKeyHash {
  std::size_t operator()(const RecordKey& key) const {
    return std::hash<std::string>()(key.object_id) * 31 + std::hash<std::string>()(key.file_name);
  }
};

// A look-up that follows links, as a file manager would open the path.
std::optional<std::int64_t> looked_up_size(const std::filesystem::path& path) {
  struct stat info {};
  // A file that vanishes between the search and this call has no size, but its record is still
  // made.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// Answers no both for an absent file and for one whose presence cannot be determined. That suits a
// search, but a negated answer must not be used to delete a record.
bool can_look_up(const std::filesystem::path& path) {
  return catalog::file_presence(path) == catalog::FilePresence::present;
}

// A member of another type counts as missing: {"pack":42} gives the fallback, while an empty
// string is kept as it is.
std::string text_member(const Json& object, const char* key, const char* fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// Where a downloadable without a record lies, if anywhere.
std::optional<std::filesystem::path> locate(const std::filesystem::path& sync_folder,
                                            const std::string& producer, const std::string& pack,
                                            const std::string& file_name) {
  // The expected place is tried first, so a file of the same name in another pack folder cannot
  // win over it. Without an expected path the search below is the only attempt.
  if (auto expected = catalog::downloadable_local_path(sync_folder, producer, pack, file_name)) {
    if (can_look_up(*expected)) return expected;
  }
  return find_file_in_subdirs(sync_folder / catalog::sanitize_path_segment(producer),
                              catalog::sanitize_path_segment(catalog::downloadable_file_name(file_name)));
}

// Only reads: what it finds is gathered in memory, so an error halfway through the rows has
// changed nothing.
Result<std::vector<catalog::SyncedFileRecord>> find_unrecorded(
    const catalog::CatalogConnection& connection, const std::filesystem::path& sync_folder,
    const std::vector<catalog::SyncedFileRecord>& existing) {
  std::unordered_set<RecordKey, RecordKeyHash> known;
  known.reserve(existing.size());
  for (const auto& record : existing) known.insert({record.object_id, record.file_name});

  // This order becomes the order of the new records in the answer.
  auto scan =
      connection.prepare("SELECT object_id, producer, payload FROM downloadables ORDER BY ordinal ASC");
  if (!scan) return fail(scan.error());
  std::vector<catalog::SyncedFileRecord> found;
  for (;;) {
    auto row = scan->step();
    if (!row) return fail(row.error());
    if (!*row) return found;
    std::string object_id = scan->column_text(0).value_or("");
    auto payload = parse_json(scan->column_text(2).value_or(""));
    // One payload that does not parse ends the whole run, whereas valid JSON that is not an object
    // is merely skipped.
    if (!payload) return fail(payload.error());
    if (!payload->is_object()) continue;
    // The fallback name becomes part of the record's key, so changing it would make records stored
    // under the old name unrecognisable here.
    std::string file_name = text_member(*payload, catalog::downloadable_document::kFileName, "download.zip");
    if (known.contains({object_id, file_name})) continue;  // recorded: no disk access

    std::string producer = scan->column_text(1).value_or("");
    const std::string pack = text_member(*payload, catalog::downloadable_document::kPack, "Unknown Pack");
    auto path = locate(sync_folder, producer, pack, file_name);
    if (!path) continue;
    catalog::SyncedFileRecord record;
    // The strings may be moved only now, after the key check and the search have used them.
    record.object_id = std::move(object_id);
    record.producer = std::move(producer);
    record.file_name = std::move(file_name);
    record.path = path->string();
    record.size = looked_up_size(*path);
    found.push_back(std::move(record));
  }
}

// Writes the batch as one transaction: a failed upsert returns before the commit, so no part of
// the batch is committed.
Status record_all(const catalog::CatalogConnection& connection,
                  const std::vector<catalog::SyncedFileRecord>& records) {
  auto transaction = catalog::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  for (const auto& r : records) {
    if (auto ok =
            catalog::upsert_synced_file(connection, r.object_id, r.producer, r.file_name, r.path, r.size);
        !ok) {
      return ok;
    }
  }
  return transaction->commit();
}

Status remove_all(const catalog::CatalogConnection& connection,
                  const std::vector<catalog::SyncedFileRecord>& records) {
  auto transaction = catalog::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  auto remove = connection.prepare("DELETE FROM synced_files WHERE object_id = ?1 AND file_name = ?2");
  if (!remove) return fail(remove.error());
  for (const auto& record : records) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset. On the first
    // pass this does nothing.
    remove->reset();
    if (auto ok = remove->bind(1, record.object_id); !ok) return ok;
    if (auto ok = remove->bind(2, record.file_name); !ok) return ok;
    if (auto ok = remove->run(); !ok) return ok;
  }
  return transaction->commit();
}

}  // namespace

std::optional<std::filesystem::path> find_file_in_subdirs(const std::filesystem::path& folder,
                                                          const std::string& name) {
  std::error_code error;
  // The error_code forms here and in the loop keep a missing or unreadable folder from throwing;
  // both give no result.
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    std::error_code status_error;
    // Does not follow links, so a link to a folder has the type symlink and is skipped below. The
    // separate error code lets one unreadable entry be passed over without ending the listing.
    const auto status = it->symlink_status(status_error);
    if (status_error || status.type() != std::filesystem::file_type::directory) continue;
    auto candidate = it->path() / name;
    if (can_look_up(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::vector<catalog::SyncedFileRecord>> reconcile_synced_files(
    const std::filesystem::path& sync_folder, std::string_view sync_dir,
    const catalog::ReactiveLayer& layer) {
  // A run of another process may be putting files in place and recording them.
  auto folder = SyncFolderLock::wait(sync_folder, kFolderPatience);
  if (!folder) return fail(std::move(folder.error().message));
  auto connection = catalog::open_catalog(sync_folder, layer);
  if (!connection) return fail(connection.error());
  auto existing = catalog::read_synced_file_records(*connection);
  if (!existing) return fail(existing.error());
  auto found = find_unrecorded(*connection, sync_folder, *existing);
  if (!found) return fail(found.error());
  // With nothing found no transaction is opened, so a run over an unchanged folder writes nothing.
  if (!found->empty()) {
    if (auto recorded = record_all(*connection, *found); !recorded) return fail(recorded.error());
  }

  if (can_look_up(sync_folder)) {
    std::vector<catalog::SyncedFileRecord> stale, kept;
    for (auto& record : *existing) {
      // A file that cannot be looked up is not known to be gone, and its record stays.
      const bool gone = catalog::file_presence(record.path) == catalog::FilePresence::absent;
      (gone ? stale : kept).push_back(std::move(record));
    }
    if (!stale.empty()) {
      log::info("reconcile", [&] {
        return "reconcile: removing " + std::to_string(stale.size()) + " stale synced_files record(s)";
      });
      if (auto removed = remove_all(*connection, stale); !removed) return fail(removed.error());
    }
    *existing = std::move(kept);
  } else {
    log::warn("reconcile", "reconcile: sync directory " + std::string(sync_dir) +
                               " not accessible, skipping stale file cleanup");
  }

  // Added after the cleanup, so new records come last and are not tested for absence.
  for (auto& record : *found) existing->push_back(std::move(record));
  // The vector lies inside a Result, so without the move it would be copied.
  return std::move(*existing);
}

Result<std::vector<catalog::SyncedFileRecord>> read_synced_files(const std::filesystem::path& sync_folder) {
  auto connection = catalog::open_catalog_read_only(sync_folder);
  if (!connection) return fail(connection.error());
  // The outer test covers a failure to open, this one a folder that has no catalog, which is no
  // error.
  if (!*connection) return std::vector<catalog::SyncedFileRecord>{};
  return catalog::read_synced_file_records(**connection);
}

Result<std::optional<SyncReportSummary>> read_sync_report(const std::filesystem::path& sync_folder) {
  auto connection = catalog::open_catalog_read_only(sync_folder);
  if (!connection) return fail(connection.error());
  if (!*connection) return std::optional<SyncReportSummary>{};
  auto report = catalog::read_kv_document(**connection, sync_report_document::kKey);
  if (!report) return std::optional<SyncReportSummary>{};
  // A document that is not an object gets the end iterator, and the next test rejects it before
  // the iterator is read.
  auto generated = report->is_object() ? report->find(sync_report_document::kGeneratedAt) : report->end();
  if (!report->is_object() || generated == report->end() || !generated->is_string()) {
    return fail("invalid_sync_report");
  }
  return std::optional<SyncReportSummary>(SyncReportSummary{generated->get<std::string>()});
}

}  // namespace qb::sync
