/*
 * Maintains the single meta row with one upsert, whose text, binding and one-off use are separate
 * so that a caller can reuse a prepared statement.
 */
#include "catalog/store/library_meta_store.hpp"

#include "catalog/store/catalog_schema.hpp"
#include "catalog/store/sql_clock.hpp"

namespace qb::catalog {

// The singleton column is always written as 1, so a second write conflicts with the first and
// updates it. The parameters are numbered because the version, ?3, comes first in the text. A NULL
// ?1 makes COALESCE fall back to the clock. The view refers to a string literal and so stays
// valid.
std::string_view library_meta_upsert_sql() {
  return "INSERT INTO library_meta (singleton, version, generated_at, total_objects, updated_at)\n"
         "VALUES (1, ?3, COALESCE(?1, " QB_SQL_NOW "), ?2, " QB_SQL_NOW
         ")\n"
         "ON CONFLICT(singleton) DO UPDATE SET\n"
         "version = excluded.version, generated_at = excluded.generated_at,\n"
         "total_objects = excluded.total_objects, updated_at = excluded.updated_at";
}

Status upsert_library_meta(Statement& upsert, std::optional<std::string_view> generated_at,
                           std::int64_t total_objects) {
  if (auto ok = upsert.bind(1, generated_at); !ok) return ok;
  if (auto ok = upsert.bind(2, total_objects); !ok) return ok;
  // The version comes from the schema header's constant, not from the caller.
  if (auto ok = upsert.bind(3, kLibraryIndexVersion); !ok) return ok;
  return upsert.run();
}

Status write_library_meta(const CatalogConnection& connection, std::optional<std::string_view> generated_at,
                          std::int64_t total_objects) {
  auto upsert = connection.prepare(library_meta_upsert_sql());
  if (!upsert) return fail(std::move(upsert.error()));
  return upsert_library_meta(*upsert, generated_at, total_objects);
}

}  // namespace qb::catalog
