#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/statement.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The statement that records the library document's one meta row: which version of the document
// the catalog holds, when it was generated and how many objects the library has. A writer that
// records it for every object prepares it once and runs it through `upsert_library_meta`.
std::string_view library_meta_upsert_sql();

// Records the meta row through `upsert`, a statement of `library_meta_upsert_sql()`. Without
// `generated_at` the document is generated now, by the catalog's clock.
Status upsert_library_meta(Statement& upsert, std::optional<std::string_view> generated_at,
                           std::int64_t total_objects);

// Records the meta row with a statement of its own.
Status write_library_meta(const CatalogConnection& connection, std::optional<std::string_view> generated_at,
                          std::int64_t total_objects);

}  // namespace qb::catalog
