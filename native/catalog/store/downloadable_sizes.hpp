#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Each file's "size" as its document holds it (the value json_extract reads, of whatever type),
// kept in the `size_value` column of `downloadables` so that sums over many files read an index
// instead of parsing every document, archive listings and all. A writer may store the value with
// the row; otherwise triggers fill it in, so the column stays current whoever writes a file row; a catalog
// written before the column existed gets it, filled, on its next writing open. Part of the schema's tables,
// not of its version: older builds read and write such a catalog unchanged.
Status ensure_downloadable_sizes(const CatalogConnection& connection);

// Whether the catalog already has the column. A read-only connection to a catalog that no writer
// has opened since the column was introduced must fall back to reading the documents.
Result<bool> has_downloadable_sizes(const CatalogConnection& connection);

// The SQL expression of file `alias`'s size: the column where it exists, the document otherwise.
std::string downloadable_size_sql(bool has_column, std::string_view alias);

}  // namespace qb::catalog
