#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// One file's share of its producer's summary: its size and update time as SQLite reads them out
// of its document, for files whose values are of the plain types (an integer, a text, or none).
struct FileFigures {
  std::string producer;
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
};

// Reads what the files of `object_id` and the per-object rows of `numeric_id` (none for 0)
// contribute right now. With `files`, the files' share is taken from them instead of being read
// back out of their stored documents.
Result<SummaryContribution> read_summary_contribution(
    StatementCache& statements, std::string_view object_id, std::int64_t numeric_id,
    const std::optional<std::vector<FileFigures>>& files = {});

// One producer's row of `producer_summaries` as far as keeping it current needs it.
struct SummaryRow {
  std::int64_t object_count = 0;
  std::int64_t downloadable_count = 0;
  std::string thumbnails;
  // Only in a change: the thumbnail list is the held row's with this JSON string added at its
  // end, which `PendingSummaries::take` does in place. A large producer's list would otherwise
  // be copied for each of its objects, making each slower than the one before.
  std::optional<std::string> appended_thumbnail;
  SqlValue total_size;
  SqlValue latest_updated_at;
  std::string tags;
  std::optional<std::string> latest_library_added_at;
};

// What writing one object did to the summaries: the new rows of producers updated in place, and
// none for a producer whose row was rebuilt or dropped in the catalog itself.
using SummaryChange = std::map<std::string, std::optional<SummaryRow>, std::less<>>;

// The summary rows that the objects written since the last flush changed, held in memory and
// written once: a large producer's row carries the thumbnail and tag lists of all its objects,
// and rewriting it for each of them made writing a library slower the more of it was written.
class PendingSummaries {
 public:
  // The producer's row as the objects written since the last flush left it; none when they did
  // not change it, and the catalog's row is the producer's.
  const SummaryRow* held(std::string_view producer) const;
  // Takes in the change of an object whose write succeeded, worked out against these rows with
  // nothing taken in since.
  void take(SummaryChange change);
  // Writes every held row into the catalog and forgets them.
  Status flush(StatementCache& statements);
  // Forgets the held rows, whose writes were rolled back.
  void discard() { rows_.clear(); }

 private:
  std::map<std::string, SummaryRow, std::less<>> rows_;
};

// How the summaries of the producers named by `before` or `after` change with the change from one
// to the other. A producer left without objects loses its summary row and one without a row gets
// it rebuilt in full, both in the catalog at once; the others are computed from `pending` without
// writing them. Give the result to `pending.take` once the object's write stands.
Result<SummaryChange> summary_change(StatementCache& statements, const PendingSummaries& pending,
                                     const SummaryContribution& before, const SummaryContribution& after);

}  // namespace qb::catalog
