#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/sql_value.hpp"
#include "catalog/store/statement_cache.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Recomputes one producer's row of `producer_summaries` from its objects and files, keeping the
// row's hidden flag. Does nothing for the empty producer, and leaves the row as it is when the
// producer has no objects. Runs inside the caller's transaction when there is one.
Status rebuild_producer_summary(const CatalogConnection& connection, std::string_view producer);
Status rebuild_producer_summary(StatementCache& statements, std::string_view producer);
// The same for a producer of whose files the caller knows `known_file_count` and their latest
// update time (as SQLite's MAX over their documents' "updatedAt" gives it): when those are all the
// producer's files, their documents are not read again.
Status rebuild_producer_summary(StatementCache& statements, std::string_view producer,
                                std::int64_t known_file_count, const SqlValue& known_latest_updated_at);

// For a producer whose objects may all be gone: drops its summary row when it has no object left,
// else rebuilds it.
Status drop_or_rebuild_producer_summary(StatementCache& statements, std::string_view producer);

// Recomputes every producer's summary from the tables in one pass and drops the rows of producers
// without objects; hidden flags stay. Writing keeps the summaries current in place, so a summary
// that drifted from its tables (a size edited by hand, a row left over by a removal that could
// not see every row) would otherwise never be repaired. Rows that are already right are not
// rewritten. One transaction.
Status rebuild_all_producer_summaries(const CatalogConnection& connection);

// The text of the summary's `tags` and `thumbnails` columns as a full rebuild computes them; used
// to repair one column when it cannot be updated in place.
Result<std::string> producer_tag_names_json(StatementCache& statements, std::string_view producer);
Result<std::string> producer_thumbnails_json(StatementCache& statements, std::string_view producer);

}  // namespace qb::catalog
