#include "catalog/store/synced_file_counts.hpp"

#include <string>

#include "catalog/store/kept_tables.hpp"

namespace qb::catalog {
namespace {

// Whether a file row has the key (`object_id`, `file_name`), leaving out the row `ordinal` when
// one is given.
std::string file_with_key(std::string_view object_id, std::string_view file_name,
                          std::string_view other_than = {}) {
  std::string sql = "EXISTS (SELECT 1 FROM downloadables d WHERE d.object_id = " + std::string(object_id) +
                    " AND d.file_name = " + std::string(file_name);
  if (!other_than.empty()) sql += " AND d.ordinal <> " + std::string(other_than);
  return sql + ")";
}

// The producer of the synced file with the key, NULL when none has it.
std::string synced_producer(std::string_view object_id, std::string_view file_name) {
  return "(SELECT s.producer FROM synced_files s WHERE s.object_id = " + std::string(object_id) +
         " AND s.file_name = " + std::string(file_name) + ")";
}

// One synced file more, filed under `row`'s producer.
std::string synced_file_added(std::string_view row) {
  const std::string r(row);
  return "INSERT INTO producer_synced_counts (producer, synced_count, synced_in_library_count)\n"
         "VALUES (" +
         r + ".producer, 1, " + file_with_key(r + ".object_id", r + ".file_name") +
         ")\n"
         "ON CONFLICT(producer) DO UPDATE SET synced_count = synced_count + 1,\n"
         "  synced_in_library_count = synced_in_library_count + excluded.synced_in_library_count;\n";
}

// One synced file fewer under `row`'s producer; a producer left with none is dropped.
std::string synced_file_removed(std::string_view row) {
  const std::string r(row);
  return "UPDATE producer_synced_counts SET synced_count = synced_count - 1,\n"
         "  synced_in_library_count = synced_in_library_count - " +
         file_with_key(r + ".object_id", r + ".file_name") + "\nWHERE producer = " + r +
         ".producer;\n"
         "DELETE FROM producer_synced_counts WHERE producer = " +
         r + ".producer AND synced_count <= 0;\n";
}

// The file row `row` came: a synced file with its key counts as a file of the library when no
// other file row had the key already.
std::string file_added(std::string_view row) {
  const std::string r(row);
  return "UPDATE producer_synced_counts SET synced_in_library_count = synced_in_library_count + 1\n"
         "WHERE producer = " +
         synced_producer(r + ".object_id", r + ".file_name") + "\nAND NOT " +
         file_with_key(r + ".object_id", r + ".file_name", r + ".ordinal") + ";\n";
}

// The file row `row` went: a synced file with its key no longer counts when no file row has the
// key any more.
std::string file_removed(std::string_view row) {
  const std::string r(row);
  return "UPDATE producer_synced_counts SET synced_in_library_count = synced_in_library_count - 1\n"
         "WHERE producer = " +
         synced_producer(r + ".object_id", r + ".file_name") + "\nAND NOT " +
         file_with_key(r + ".object_id", r + ".file_name") + ";\n";
}

Status create_synced_file_counts(const CatalogConnection& connection) {
  // Most file rows a refresh writes have no synced file at all: their triggers stop at one
  // look-up of the key.
  const std::string synced_new =
      "EXISTS (SELECT 1 FROM synced_files s WHERE s.object_id = NEW.object_id "
      "AND s.file_name = NEW.file_name)";
  const std::string synced_old =
      "EXISTS (SELECT 1 FROM synced_files s WHERE s.object_id = OLD.object_id "
      "AND s.file_name = OLD.file_name)";
  const std::string statements[] = {
      R"(CREATE TABLE IF NOT EXISTS producer_synced_counts (
  producer TEXT PRIMARY KEY NOT NULL,
  synced_count INTEGER NOT NULL,
  synced_in_library_count INTEGER NOT NULL
))",
      R"(INSERT INTO producer_synced_counts (producer, synced_count, synced_in_library_count)
SELECT sf.producer, COUNT(*), SUM(EXISTS (SELECT 1 FROM downloadables d
  WHERE d.object_id = sf.object_id AND d.file_name = sf.file_name))
FROM synced_files sf GROUP BY sf.producer)",
      trigger_sql("synced_counts_after_synced_insert", "AFTER INSERT ON synced_files",
                  synced_file_added("NEW")),
      trigger_sql("synced_counts_after_synced_delete", "AFTER DELETE ON synced_files",
                  synced_file_removed("OLD")),
      // A synced file written again as it was (its record refreshed) changes no count.
      trigger_sql("synced_counts_after_synced_update",
                  "AFTER UPDATE OF object_id, file_name, producer ON synced_files\n"
                  "WHEN OLD.object_id IS NOT NEW.object_id OR OLD.file_name IS NOT NEW.file_name\n"
                  "  OR OLD.producer IS NOT NEW.producer",
                  synced_file_removed("OLD") + synced_file_added("NEW")),
      trigger_sql("synced_counts_after_file_insert", "AFTER INSERT ON downloadables WHEN " + synced_new,
                  file_added("NEW")),
      trigger_sql("synced_counts_after_file_delete", "AFTER DELETE ON downloadables WHEN " + synced_old,
                  file_removed("OLD")),
      trigger_sql("synced_counts_after_file_update",
                  "AFTER UPDATE OF object_id, file_name ON downloadables\n"
                  "WHEN OLD.object_id IS NOT NEW.object_id OR OLD.file_name IS NOT NEW.file_name",
                  file_removed("OLD") + file_added("NEW")),
  };
  return execute_each(connection, statements);
}

}  // namespace

Result<bool> has_synced_file_counts(const CatalogConnection& connection) {
  return has_tables(connection, {"producer_synced_counts"});
}

Status ensure_synced_file_counts(const CatalogConnection& connection) {
  return ensure_kept_tables(connection, {"producer_synced_counts"},
                            [&] { return create_synced_file_counts(connection); });
}

}  // namespace qb::catalog
