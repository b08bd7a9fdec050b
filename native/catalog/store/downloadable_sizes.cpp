#include "catalog/store/downloadable_sizes.hpp"

#include <string>

namespace qb::catalog {

Result<bool> has_downloadable_sizes(const CatalogConnection& connection) {
  auto select =
      connection.prepare("SELECT 1 FROM pragma_table_info('downloadables') WHERE name = 'size_value'");
  if (!select) return fail(std::move(select.error()));
  auto row = select->step();
  if (!row) return fail(std::move(row.error()));
  return *row;
}

Status ensure_downloadable_sizes(const CatalogConnection& connection) {
  auto present = has_downloadable_sizes(connection);
  if (!present) return fail(std::move(present.error()));
  if (!*present) {
    // No declared type: the column keeps integers, reals and texts as the documents hold them, so
    // a sum over it is the sum over the documents, type for type.
    if (auto ok = connection.execute("ALTER TABLE downloadables ADD COLUMN size_value"); !ok) return ok;
    if (auto ok = connection.execute("UPDATE downloadables SET size_value = json_extract(payload, '$.size') "
                                     "WHERE json_valid(payload)");
        !ok) {
      return ok;
    }
  }
  constexpr std::string_view kStatements[] = {
      // Replaced by the trigger below, which leaves alone a size the writer gave with the row.
      "DROP TRIGGER IF EXISTS downloadables_size_on_insert",
      // A writer that knows the size stores it with the row: reading it back out of the document
      // here would parse every document and write every row twice.
      R"(CREATE TRIGGER IF NOT EXISTS downloadables_size_after_insert AFTER INSERT ON downloadables
WHEN NEW.size_value IS NULL AND json_valid(NEW.payload) BEGIN
  UPDATE downloadables SET size_value = json_extract(NEW.payload, '$.size') WHERE ordinal = NEW.ordinal;
END)",
      R"(CREATE TRIGGER IF NOT EXISTS downloadables_size_on_update AFTER UPDATE OF payload ON downloadables
BEGIN
  UPDATE downloadables SET size_value = CASE WHEN json_valid(NEW.payload)
    THEN json_extract(NEW.payload, '$.size') END WHERE ordinal = NEW.ordinal;
END)",
      // The matching files of a filtered producer list, counted, summed and looked up among the
      // synced files from the index alone: reading each file's row for its name read every
      // matching file's document from disk.
      R"(CREATE INDEX IF NOT EXISTS idx_downloadables_matching_files
ON downloadables (numeric_object_id, producer, size_value, object_id, file_name))",
      // Its narrower predecessor, which the index above covers.
      "DROP INDEX IF EXISTS idx_downloadables_object_producer_size",
  };
  for (std::string_view statement : kStatements) {
    if (auto ok = connection.execute(statement); !ok) return ok;
  }
  return {};
}

std::string downloadable_size_sql(bool has_column, std::string_view alias) {
  const std::string prefix = alias.empty() ? std::string() : std::string(alias) + ".";
  return has_column ? prefix + "size_value" : "json_extract(" + prefix + "payload, '$.size')";
}

}  // namespace qb::catalog
