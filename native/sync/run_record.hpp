#pragma once

#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"
#include "sync/run_id.hpp"

namespace qb::sync {

// The `runs` row of a run: inserted "running" at its start, its status set once at its end.
// Nothing reads these rows; they record what ran.
Status insert_run_row(const catalog::CatalogConnection& connection, std::string_view run_id, RunKind kind);
// Changes `status` alone; `updated_at` keeps its value from the insertion.
Status update_run_status(const catalog::CatalogConnection& connection, std::string_view run_id,
                         std::string_view status);

}  // namespace qb::sync
