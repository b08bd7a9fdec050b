#include "catalog/store/object_file_figures.hpp"

#include <string>

#include "catalog/store/kept_tables.hpp"

namespace qb::catalog {
namespace {

// Sizes beyond a terabyte a file are left to the statements that add up the documents: below it,
// no object's sum comes near 64 bits.
constexpr std::string_view kSizeBound = "1099511627776";

// File row `row`'s size as the kept sum counts it.
std::string counted_size(std::string_view row) {
  const std::string size = std::string(row) + ".size_value";
  return "CASE WHEN typeof(" + size + ") = 'integer' AND " + size + " BETWEEN -" + std::string(kSizeBound) +
         " AND " + std::string(kSizeBound) + " THEN " + size + " ELSE 0 END";
}

// 1 when the kept figures cannot speak for file row `row`, else 0.
std::string odd_file(std::string_view row) {
  const std::string r(row);
  const std::string size = r + ".size_value";
  return "CASE WHEN typeof(" + r + ".producer) = 'text' AND typeof(" + r +
         ".object_id) = 'text' AND typeof(" + r + ".file_name) = 'text' AND (" + size +
         " IS NULL OR (typeof(" + size + ") = 'integer' AND " + size + " BETWEEN -" +
         std::string(kSizeBound) + " AND " + std::string(kSizeBound) + ")) THEN 0 ELSE 1 END";
}

constexpr std::string_view kInsertFigures =
    "INSERT INTO object_file_figures (numeric_object_id, producer, file_count, size_sum, odd_files, "
    "synced_count)\n";

// Counts file row `row` (NEW or OLD) `sign` times: its own figures, the synced files of its object
// id and file name, and whether another row than `self` shares them.
std::string count_file(std::string_view row, std::string_view sign, std::string_view self) {
  const std::string r(row);
  const std::string s(sign);
  return std::string(kInsertFigures) + "VALUES (" + r + ".numeric_object_id, " + r + ".producer, " + s +
         ", " + s + " * (" + counted_size(row) + "), " + s + " * (" + odd_file(row) +
         "), 0)\n"
         "ON CONFLICT (numeric_object_id, producer) DO UPDATE SET file_count = file_count + "
         "excluded.file_count,\n"
         "  size_sum = size_sum + excluded.size_sum, odd_files = odd_files + excluded.odd_files;\n" +
         std::string(kInsertFigures) + "SELECT " + r + ".numeric_object_id, sf.producer, 0, 0, 0, " + s +
         " FROM synced_files sf\n"
         "WHERE sf.object_id = " +
         r + ".object_id AND sf.file_name = " + r +
         ".file_name\n"
         "ON CONFLICT (numeric_object_id, producer) DO UPDATE SET synced_count = synced_count + "
         "excluded.synced_count;\n"
         "UPDATE file_key_sharing SET shared_rows = shared_rows + " +
         s +
         " WHERE EXISTS (SELECT 1 FROM downloadables d\n"
         "  WHERE d.object_id = " +
         r + ".object_id AND d.file_name = " + r + ".file_name AND d.ordinal IS NOT " + std::string(self) +
         ");\n";
}

// Drops the figures of file row `row`'s object that count nothing any more.
std::string drop_empty_of_file(std::string_view row) {
  return "DELETE FROM object_file_figures WHERE numeric_object_id = " + std::string(row) +
         ".numeric_object_id AND file_count = 0 AND synced_count = 0;\n";
}

// The file rows of synced file row `row`.
std::string files_of_synced(std::string_view row) {
  const std::string r(row);
  return "FROM downloadables d WHERE d.object_id = " + r + ".object_id AND d.file_name = " + r + ".file_name";
}

// Counts synced file row `row` (NEW or OLD) `sign` times, once for each file row of its object id
// and file name.
std::string count_synced(std::string_view row, std::string_view sign) {
  return std::string(kInsertFigures) + "SELECT d.numeric_object_id, " + std::string(row) +
         ".producer, 0, 0, 0, " + std::string(sign) + " " + files_of_synced(row) +
         "\n"
         "ON CONFLICT (numeric_object_id, producer) DO UPDATE SET synced_count = synced_count + "
         "excluded.synced_count;\n";
}

std::string drop_empty_of_synced(std::string_view row) {
  return "DELETE FROM object_file_figures WHERE producer = " + std::string(row) +
         ".producer AND numeric_object_id IN (SELECT d.numeric_object_id " + files_of_synced(row) +
         ") AND file_count = 0 AND synced_count = 0;\n";
}

Status create_object_file_figures(const CatalogConnection& connection) {
  const std::string statements[] = {
      // The sum has no declared type: one beyond 64 bits stays the real SQLite makes of it, which
      // the reader leaves to the statements, instead of turning back into a wrong integer.
      R"(CREATE TABLE IF NOT EXISTS object_file_figures (
  numeric_object_id INTEGER NOT NULL,
  producer TEXT NOT NULL,
  file_count INTEGER NOT NULL,
  size_sum NOT NULL,
  odd_files INTEGER NOT NULL,
  synced_count INTEGER NOT NULL,
  PRIMARY KEY (numeric_object_id, producer)
) WITHOUT ROWID)",
      R"(CREATE TABLE IF NOT EXISTS file_key_sharing (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  shared_rows INTEGER NOT NULL
))",
      std::string(kInsertFigures) + "SELECT numeric_object_id, producer, COUNT(*), SUM(" + counted_size("d") +
          "), SUM(" + odd_file("d") + "), 0\nFROM downloadables d GROUP BY numeric_object_id, producer",
      std::string(kInsertFigures) +
          "SELECT d.numeric_object_id, sf.producer, 0, 0, 0, COUNT(*)\n"
          "FROM synced_files sf JOIN downloadables d ON d.object_id = sf.object_id AND d.file_name = "
          "sf.file_name\n"
          "WHERE true GROUP BY d.numeric_object_id, sf.producer\n"
          "ON CONFLICT (numeric_object_id, producer) DO UPDATE SET synced_count = excluded.synced_count",
      R"(INSERT INTO file_key_sharing (singleton, shared_rows)
SELECT 1, COALESCE(SUM(n - 1), 0) FROM (
  SELECT COUNT(*) AS n FROM downloadables GROUP BY object_id, file_name HAVING COUNT(*) > 1
))",
      trigger_sql("object_file_figures_after_file_insert", "AFTER INSERT ON downloadables",
                  count_file("NEW", "1", "NEW.ordinal")),
      trigger_sql("object_file_figures_after_file_delete", "AFTER DELETE ON downloadables",
                  count_file("OLD", "-1", "NULL") + drop_empty_of_file("OLD")),
      // Each change of a counted column is the old row taken out and the new one put in: a size
      // that changes only its type changes what the figures can speak for.
      trigger_sql("object_file_figures_after_file_update",
                  "AFTER UPDATE OF ordinal, numeric_object_id, producer, object_id, file_name, size_value "
                  "ON downloadables",
                  count_file("OLD", "-1", "NEW.ordinal") + drop_empty_of_file("OLD") +
                      count_file("NEW", "1", "NEW.ordinal")),
      trigger_sql("object_file_figures_after_synced_insert", "AFTER INSERT ON synced_files",
                  count_synced("NEW", "1")),
      trigger_sql("object_file_figures_after_synced_delete", "AFTER DELETE ON synced_files",
                  count_synced("OLD", "-1") + drop_empty_of_synced("OLD")),
      // A synced file written again (its path, size or time) leaves the figures as they are.
      trigger_sql("object_file_figures_after_synced_update",
                  "AFTER UPDATE OF object_id, producer, file_name ON synced_files\n"
                  "WHEN OLD.object_id IS NOT NEW.object_id OR OLD.producer IS NOT NEW.producer\n"
                  "  OR OLD.file_name IS NOT NEW.file_name",
                  count_synced("OLD", "-1") + drop_empty_of_synced("OLD") + count_synced("NEW", "1")),
  };
  return execute_each(connection, statements);
}

}  // namespace

Result<bool> has_object_file_figures(const CatalogConnection& connection) {
  return has_tables(connection, {"object_file_figures", "file_key_sharing"});
}

Status ensure_object_file_figures(const CatalogConnection& connection) {
  return ensure_kept_tables(connection, {"object_file_figures", "file_key_sharing"},
                            [&] { return create_object_file_figures(connection); });
}

}  // namespace qb::catalog
