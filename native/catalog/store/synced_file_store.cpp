/*
 * Writes and reads the rows of `synced_files`. A single write prepares the upsert and runs it
 * once; a batch prepares it once and calls run for each file. Reading walks the whole table and
 * checks the stored type of each column before taking its value. Failures go back to the caller as
 * results, and no transaction is opened here.
 */
#include "catalog/store/synced_file_store.hpp"

#include <string>

#include "catalog/store/sql_clock.hpp"

namespace qb::catalog {
namespace {

// Indexed by result column, so the order must match the SELECT in read_synced_file_records.
constexpr const char* kColumnNames[] = {"object_id", "producer", "file_name", "path", "size"};

std::string invalid_column_text(int column, int type) {
  // Indexed by SQLite's type codes, which run from 1 (integer) to 5 (null); slot 0 only fills the
  // gap.
  static constexpr const char* kTypeNames[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  return "Invalid column type " + std::string(kTypeNames[type]) + " at index: " + std::to_string(column) +
         ", name: " + kColumnNames[column];
}

}  // namespace

Status upsert_synced_file(const CatalogConnection& connection, std::string_view object_id,
                          std::string_view producer, std::string_view file_name, std::string_view path,
                          std::optional<std::int64_t> size) {
  auto upsert = SyncedFileUpsert::prepare(connection);
  if (!upsert) return fail(std::move(upsert.error()));
  return upsert->run(object_id, producer, file_name, path, size);
}

Result<SyncedFileUpsert> SyncedFileUpsert::prepare(const CatalogConnection& connection) {
  // The conflict updates the existing row in place, so update triggers see the old and the new
  // producer. INSERT OR REPLACE would delete the old row without its delete triggers.
  auto upsert = connection.prepare(
      "INSERT INTO synced_files (object_id, producer, file_name, path, size, synced_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, " QB_SQL_NOW
      ")\n"
      "ON CONFLICT(object_id, file_name) DO UPDATE SET\n"
      "producer = excluded.producer,\n"
      "path = excluded.path,\n"
      "size = excluded.size,\n"
      "synced_at = excluded.synced_at");
  if (!upsert) return fail(std::move(upsert.error()));
  return SyncedFileUpsert(std::move(*upsert));
}

Status SyncedFileUpsert::run(std::string_view object_id, std::string_view producer,
                             std::string_view file_name, std::string_view path,
                             std::optional<std::int64_t> size) {
  // SQLite refuses to bind to a statement that has been stepped and not reset. Resetting here, and
  // not after the run, also covers a previous run that failed.
  statement_.reset();
  if (auto ok = statement_.bind(1, object_id); !ok) return ok;
  if (auto ok = statement_.bind(2, producer); !ok) return ok;
  if (auto ok = statement_.bind(3, file_name); !ok) return ok;
  if (auto ok = statement_.bind(4, path); !ok) return ok;
  // All five parameters are bound on each run, so no value of the previous file can carry over; a
  // missing size overwrites the last one with NULL.
  if (auto ok = statement_.bind(5, size); !ok) return ok;
  return statement_.run();
}

Result<std::vector<SyncedFileRecord>> read_synced_file_records(const CatalogConnection& connection) {
  auto select = connection.prepare("SELECT object_id, producer, file_name, path, size FROM synced_files");
  if (!select) return fail(std::move(select.error()));
  std::vector<SyncedFileRecord> records;
  for (;;) {
    // Three outcomes: an error, false after the last row, or true with a row to read.
    auto row = select->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return records;
    // A record is only handed on whole: a column of the wrong type fails the read.
    for (int column = 0; column < 4; ++column) {
      // SQLite lets a column hold values of other types, and reading one as text may convert it,
      // so the type is asked for first.
      if (const int type = select->column_type(column); type != SQLITE_TEXT) {
        return fail(invalid_column_text(column, type));
      }
    }
    // Size alone may be NULL, which becomes an empty optional below.
    if (const int type = select->column_type(4); type != SQLITE_INTEGER && type != SQLITE_NULL) {
      return fail(invalid_column_text(4, type));
    }
    SyncedFileRecord record;
    record.object_id = *select->column_text(0);
    record.producer = *select->column_text(1);
    record.file_name = *select->column_text(2);
    record.path = *select->column_text(3);
    if (!select->column_is_null(4)) record.size = select->column_int64(4);
    records.push_back(std::move(record));
  }
}

}  // namespace qb::catalog
