#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "catalog/store/sql_value.hpp"
#include "catalog/store/statement_cache.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// What one object's rows add to the summaries of the producers they name. Writing an object
// changes only its own files and the per-object rows under its numeric id, so the difference
// between this before and after the write is exactly how each producer's summary changes; keeping
// the summaries current then costs the size of the object, not of its producer.
struct SummaryContribution {
  struct Files {
    std::int64_t count = 0;
    SqlValue size_sum;        // SUM of the files' sizes, as SQLite sums them
    SqlValue max_updated_at;  // MAX of the files' update times
  };
  struct ObjectRow {
    std::string producer;
    std::optional<std::string> thumbnail_url;
    std::optional<std::string> library_added_at;
    std::set<std::string> tag_names;
  };

  std::map<std::string, Files, std::less<>> files_by_producer;
  std::optional<ObjectRow> object_row;
};

// Reads what the files of `object_id` and the per-object rows of `numeric_id` (none for 0)
// contribute right now.
Result<SummaryContribution> read_summary_contribution(StatementCache& statements, std::string_view object_id,
                                                      std::int64_t numeric_id);

// Brings the summary of every producer named by `before` or `after` up to date with the change
// from one to the other. A producer left without objects loses its summary row; one without a
// row gets it rebuilt in full.
Status apply_summary_change(StatementCache& statements, const SummaryContribution& before,
                            const SummaryContribution& after);

}  // namespace qb::catalog
