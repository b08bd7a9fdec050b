#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qb::catalog {

// Version of the table layout below; a catalog of another version is refused, never migrated.
inline constexpr std::int64_t kCatalogSchemaVersion = 4;
// Version of the library index document kept in `library_meta`.
inline constexpr std::int64_t kLibraryIndexVersion = 5;
// Length of every embedding vector stored in `object_embeddings`.
inline constexpr int kEmbeddingDimensions = 384;

// The statements that create whatever part of the catalog is missing, in the order they run.
// Each only creates (IF NOT EXISTS), so running them on an existing catalog changes nothing.
//
// The full-text table keeps the numeric object id both as its rowid (so that replacing or
// removing an object's row is a rowid look-up) and as the decimal text of `object_id`.
std::span<const std::string_view> catalog_schema_statements();

}  // namespace qb::catalog
