#include "catalog/store/tag_counts.hpp"

#include <string>

#include "catalog/store/kept_tables.hpp"

namespace qb::catalog {
namespace {

// Counts one more carrier of tag `key` shown as `name`, when object `id` has a per-object row.
std::string count_up(std::string_view key, std::string_view name, std::string_view id) {
  return "INSERT INTO tag_counts (normalized_tag, display_name, object_count)\n"
         "SELECT " +
         std::string(key) + ", " + std::string(name) +
         ", 1 WHERE EXISTS (SELECT 1 FROM producer_objects WHERE numeric_id = " + std::string(id) +
         ")\n"
         "ON CONFLICT(normalized_tag) DO UPDATE SET object_count = object_count + 1;\n";
}

// A display name of a counted row of the tag whose stored name is `tags.normalized_tag`'s: the
// name just taken away may have been the only row spelled so.
constexpr std::string_view kCountedName =
    "COALESCE((SELECT ot.display_name FROM object_tags ot\n"
    "  JOIN producer_objects po ON po.numeric_id = ot.numeric_id\n"
    "  WHERE ot.normalized_tag = tag_counts.normalized_tag LIMIT 1), display_name)";

// Counts one carrier fewer of tag `key` (once shown as `name`), when object `id` has a per-object
// row; a tag nobody carries any more is dropped.
std::string count_down(std::string_view key, std::string_view name, std::string_view id) {
  const std::string k(key);
  return "UPDATE tag_counts SET object_count = object_count - 1 WHERE normalized_tag = " + k +
         " AND EXISTS (SELECT 1 FROM producer_objects WHERE numeric_id = " + std::string(id) +
         ");\n"
         "DELETE FROM tag_counts WHERE normalized_tag = " +
         k +
         " AND object_count <= 0;\n"
         "UPDATE tag_counts SET display_name = " +
         std::string(kCountedName) + "\nWHERE normalized_tag = " + k +
         " AND display_name = " + std::string(name) + ";\n";
}

// The tags of object `id` count once more (it gained its per-object row).
std::string count_object_up(std::string_view id) {
  return "INSERT INTO tag_counts (normalized_tag, display_name, object_count)\n"
         "SELECT normalized_tag, display_name, 1 FROM object_tags WHERE numeric_id = " +
         std::string(id) +
         "\n"
         "ON CONFLICT(normalized_tag) DO UPDATE SET object_count = object_count + 1;\n";
}

// The tags of object `id` count once less (it lost its per-object row).
std::string count_object_down(std::string_view id) {
  const std::string tags_of =
      "(SELECT normalized_tag FROM object_tags WHERE numeric_id = " + std::string(id) + ")";
  return "UPDATE tag_counts SET object_count = object_count - 1 WHERE normalized_tag IN " + tags_of +
         ";\n"
         "DELETE FROM tag_counts WHERE object_count <= 0 AND normalized_tag IN " +
         tags_of +
         ";\n"
         "UPDATE tag_counts SET display_name = " +
         std::string(kCountedName) +
         "\nWHERE (normalized_tag, display_name) IN\n"
         "  (SELECT normalized_tag, display_name FROM object_tags WHERE numeric_id = " +
         std::string(id) + ");\n";
}

Status create_tag_counts(const CatalogConnection& connection) {
  const std::string statements[] = {
      R"(CREATE TABLE IF NOT EXISTS tag_counts (
  normalized_tag TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  object_count INTEGER NOT NULL
))",
      // The most frequent tags first, in the order the tag pills want them.
      "CREATE INDEX IF NOT EXISTS idx_tag_counts_order ON tag_counts (object_count DESC, normalized_tag)",
      R"(INSERT INTO tag_counts (normalized_tag, display_name, object_count)
SELECT ot.normalized_tag, ot.display_name, COUNT(*) FROM object_tags ot
WHERE EXISTS (SELECT 1 FROM producer_objects po WHERE po.numeric_id = ot.numeric_id)
GROUP BY ot.normalized_tag)",
      trigger_sql("tag_counts_after_tag_insert", "AFTER INSERT ON object_tags",
                  count_up("NEW.normalized_tag", "NEW.display_name", "NEW.numeric_id")),
      trigger_sql("tag_counts_after_tag_delete", "AFTER DELETE ON object_tags",
                  count_down("OLD.normalized_tag", "OLD.display_name", "OLD.numeric_id")),
      trigger_sql("tag_counts_after_tag_update", "AFTER UPDATE ON object_tags",
                  count_down("OLD.normalized_tag", "OLD.display_name", "OLD.numeric_id") +
                      count_up("NEW.normalized_tag", "NEW.display_name", "NEW.numeric_id")),
      trigger_sql("tag_counts_after_object_insert", "AFTER INSERT ON producer_objects",
                  count_object_up("NEW.numeric_id")),
      trigger_sql("tag_counts_after_object_delete", "AFTER DELETE ON producer_objects",
                  count_object_down("OLD.numeric_id")),
      trigger_sql("tag_counts_after_object_renumber",
                  "AFTER UPDATE OF numeric_id ON producer_objects WHEN OLD.numeric_id IS NOT NEW.numeric_id",
                  count_object_down("OLD.numeric_id") + count_object_up("NEW.numeric_id")),
  };
  return execute_each(connection, statements);
}

}  // namespace

Result<bool> has_tag_counts(const CatalogConnection& connection) {
  return has_tables(connection, {"tag_counts"});
}

Status ensure_tag_counts(const CatalogConnection& connection) {
  return ensure_kept_tables(connection, {"tag_counts"}, [&] { return create_tag_counts(connection); });
}

}  // namespace qb::catalog
