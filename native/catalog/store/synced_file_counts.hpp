#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// For each producer a synced file is filed under (its row's own `producer`): how many synced files
// it has (`synced_count`) and how many of them are files of the library, some file row having
// their object id and file name (`synced_in_library_count`). Kept in the table
// `producer_synced_counts`; triggers on `synced_files` and `downloadables` keep it current whoever
// writes, so a list whose every file matches reads each producer's synced count instead of
// setting every synced file against every file. A catalog written before the table existed gets
// it, filled, on its next writing open. Part of the schema's tables, not of its version: older
// builds read and write such a catalog unchanged, and its triggers keep counting for them.
//
// A row replaced by INSERT OR REPLACE is deleted without its delete triggers (SQLite fires them
// only with recursive triggers on); no writer of the catalog replaces rows that way.
Status ensure_synced_file_counts(const CatalogConnection& connection);

// Whether the catalog already has the table. A read-only connection to a catalog that no writer
// has opened since the table was introduced must count the synced files instead.
Result<bool> has_synced_file_counts(const CatalogConnection& connection);

}  // namespace qb::catalog
