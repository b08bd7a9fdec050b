#include "catalog/store/producer_counts.hpp"

#include <string>

#include "catalog/store/kept_tables.hpp"

namespace qb::catalog {
namespace {

// 1 when the object row `row` (NEW or OLD) is hidden, as the partial index of hidden objects
// tells it, else 0.
std::string hidden_of(std::string_view row) {
  return "CASE WHEN " + std::string(row) + ".hidden <> 0 THEN 1 ELSE 0 END";
}

// Adds `objects`, `hidden` and `synced` (SQL expressions) to the counts of producer `producer`.
std::string count_up(std::string_view producer, std::string_view objects, std::string_view hidden,
                     std::string_view synced) {
  return "INSERT INTO producer_counts (producer, object_count, hidden_count, synced_count)\n"
         "VALUES (" +
         std::string(producer) + ", " + std::string(objects) + ", " + std::string(hidden) + ", " +
         std::string(synced) +
         ")\n"
         "ON CONFLICT(producer) DO UPDATE SET object_count = object_count + excluded.object_count,\n"
         "  hidden_count = hidden_count + excluded.hidden_count,\n"
         "  synced_count = synced_count + excluded.synced_count;\n";
}

// Takes `objects`, `hidden` and `synced` off the counts of producer `producer`; a producer left
// with nothing to count is dropped.
std::string count_down(std::string_view producer, std::string_view objects, std::string_view hidden,
                       std::string_view synced) {
  const std::string p(producer);
  return "UPDATE producer_counts SET object_count = object_count - " + std::string(objects) +
         ",\n  hidden_count = hidden_count - (" + std::string(hidden) +
         "),\n  synced_count = synced_count - " + std::string(synced) + "\nWHERE producer = " + p +
         ";\n"
         "DELETE FROM producer_counts WHERE producer = " +
         p + " AND object_count = 0 AND hidden_count = 0 AND synced_count = 0;\n";
}

Status create_producer_counts(const CatalogConnection& connection) {
  const std::string object_up = count_up("NEW.producer", "1", hidden_of("NEW"), "0");
  const std::string object_down = count_down("OLD.producer", "1", hidden_of("OLD"), "0");
  const std::string synced_up = count_up("NEW.producer", "0", "0", "1");
  const std::string synced_down = count_down("OLD.producer", "0", "0", "1");
  const std::string statements[] = {
      // Without a rowid the rows lie in the producers' order, the order the producer index
      // groups them in; and the change hooks, which see rowid tables only, hear nothing of it
      // beyond the rows whose change it follows.
      R"(CREATE TABLE IF NOT EXISTS producer_counts (
  producer TEXT PRIMARY KEY,
  object_count INTEGER NOT NULL,
  hidden_count INTEGER NOT NULL,
  synced_count INTEGER NOT NULL
) WITHOUT ROWID)",
      R"(INSERT INTO producer_counts (producer, object_count, hidden_count, synced_count)
SELECT producer, SUM(objects), SUM(hidden), SUM(synced) FROM (
  SELECT producer, COUNT(*) AS objects, 0 AS hidden, 0 AS synced FROM producer_objects GROUP BY producer
  UNION ALL
  SELECT producer, 0, COUNT(*), 0 FROM producer_objects WHERE hidden <> 0 GROUP BY producer
  UNION ALL
  SELECT producer, 0, 0, COUNT(*) FROM synced_files GROUP BY producer
) GROUP BY producer)",
      trigger_sql("producer_counts_after_object_insert", "AFTER INSERT ON producer_objects", object_up),
      trigger_sql("producer_counts_after_object_delete", "AFTER DELETE ON producer_objects", object_down),
      trigger_sql(
          "producer_counts_after_object_move",
          "AFTER UPDATE OF producer, hidden ON producer_objects WHEN OLD.producer IS NOT NEW.producer",
          object_down + object_up),
      // Hiding a producer hides each of its objects: one update of its count for each.
      trigger_sql("producer_counts_after_object_hiding",
                  "AFTER UPDATE OF hidden ON producer_objects\nWHEN OLD.producer IS NEW.producer AND " +
                      hidden_of("OLD") + " <> " + hidden_of("NEW"),
                  "UPDATE producer_counts SET hidden_count = hidden_count + " + hidden_of("NEW") + " - " +
                      hidden_of("OLD") + " WHERE producer = NEW.producer;\n"),
      trigger_sql("producer_counts_after_synced_insert", "AFTER INSERT ON synced_files", synced_up),
      trigger_sql("producer_counts_after_synced_delete", "AFTER DELETE ON synced_files", synced_down),
      trigger_sql("producer_counts_after_synced_update",
                  "AFTER UPDATE OF producer ON synced_files WHEN OLD.producer IS NOT NEW.producer",
                  synced_down + synced_up),
  };
  return execute_each(connection, statements);
}

}  // namespace

Result<bool> has_producer_counts(const CatalogConnection& connection) {
  return has_tables(connection, {"producer_counts"});
}

Status ensure_producer_counts(const CatalogConnection& connection) {
  return ensure_kept_tables(connection, {"producer_counts"},
                            [&] { return create_producer_counts(connection); });
}

}  // namespace qb::catalog
