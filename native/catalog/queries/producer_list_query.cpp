#include "catalog/queries/producer_list_query.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "catalog/queries/matching_file_coverage.hpp"
#include "catalog/queries/matching_file_figures.hpp"
#include "catalog/store/downloadable_sizes.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/nocase_order.hpp"
#include "catalog/store/producer_counts.hpp"
#include "catalog/store/query_columns.hpp"
#include "catalog/store/synced_file_counts.hpp"
#include "catalog/store/transaction.hpp"

namespace qb::catalog {
namespace {

Result<FilteredProducerSummary> read_summary(const Statement& row) {
  FilteredProducerSummary summary;
  if (auto read = read_columns(row, summary.name, summary.matching_object_count, summary.total_object_count,
                               summary.downloadable_count, summary.thumbnail_urls, summary.synced_count,
                               summary.total_size, summary.tags, summary.latest_updated_at, summary.hidden);
      !read) {
    return fail(read.error());
  }
  return summary;
}

// The columns after the answer's ten that the rows are ordered by.
constexpr std::string_view kSortKeyColumns =
    ",\n  ps.object_count AS sort_objects, ps.latest_updated_at AS sort_updated,\n"
    "  ps.latest_library_added_at AS sort_added\n";
constexpr int kSortObjectsColumn = 10;

// The figures in which the listings differ, each an SQL expression over the producer's counted row
// `po` and its summary `ps`.
struct ListingFigures {
  std::string_view matching_objects;
  std::string_view downloadable_count;
  std::string_view synced_count;
  std::string_view total_size;
};

// The SELECT of a listing: the answer's ten columns in the order `read_summary` reads them, then
// the sort key columns.
std::string listing_select(const ListingFigures& figures) {
  std::string sql = "SELECT\n  po.producer,\n  ";
  sql += figures.matching_objects;
  sql += " AS matching_objects,\n  ps.object_count AS total_objects,\n  ";
  sql += figures.downloadable_count;
  sql += " AS downloadable_count,\n  ps.thumbnails,\n  ";
  sql += figures.synced_count;
  sql += " AS synced_count,\n  ";
  sql += figures.total_size;
  sql += " AS total_size,\n  ps.tags,\n  ps.latest_updated_at,\n  ps.hidden";
  sql += kSortKeyColumns;
  return sql;
}

enum class SortKey { packs, name_asc, name_desc, recently_updated, recently_added };

SortKey sort_key(const std::optional<std::string>& sort) {
  if (sort == "packs") return SortKey::packs;
  if (sort == "name-asc") return SortKey::name_asc;
  if (sort == "name-desc") return SortKey::name_desc;
  if (sort == "recently-updated") return SortKey::recently_updated;
  return SortKey::recently_added;
}

// A row's value of the key it is ordered by besides its name; none stands for NULL.
struct SortValue {
  std::optional<std::int64_t> number;
  std::optional<std::string> text;
};

// Descending with NULL last, as SQLite orders a column of one type: below zero when `a` comes first.
template <class T>
int compare_descending(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return a ? -1 : (b ? 1 : 0);
  return *a == *b ? 0 : (*b < *a ? -1 : 1);
}

// Reads the row's value of `key`; none when it is of a type only SQLite should compare (a real,
// a blob, a number among texts).
std::optional<SortValue> read_sort_value(const Statement& row, SortKey key) {
  SortValue value;
  switch (key) {
    case SortKey::name_asc:
    case SortKey::name_desc:
      return value;
    case SortKey::packs: {
      const int type = row.column_type(kSortObjectsColumn);
      if (type == SQLITE_INTEGER) value.number = row.column_int64(kSortObjectsColumn);
      if (type != SQLITE_INTEGER && type != SQLITE_NULL) return std::nullopt;
      return value;
    }
    case SortKey::recently_updated:
    case SortKey::recently_added: {
      const int column = kSortObjectsColumn + (key == SortKey::recently_updated ? 1 : 2);
      const int type = row.column_type(column);
      if (type == SQLITE_TEXT) value.text = row.column_text(column);
      if (type != SQLITE_TEXT && type != SQLITE_NULL) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

// The statement's ORDER BY of `key`, worked out here: below zero when `a` comes first.
int compare_rows(SortKey key, const FilteredProducerSummary& a, const SortValue& a_value,
                 const FilteredProducerSummary& b, const SortValue& b_value) {
  switch (key) {
    case SortKey::name_asc:
      break;
    case SortKey::name_desc:
      return -compare_nocase(a.name, b.name);
    case SortKey::packs:
      if (const int order = compare_descending(a_value.number, b_value.number); order != 0) return order;
      break;
    case SortKey::recently_updated:
    case SortKey::recently_added:
      if (const int order = compare_descending(a_value.text, b_value.text); order != 0) return order;
      break;
  }
  return compare_nocase(a.name, b.name);
}

// Runs the listing `sql` (ending in its WHERE clause, its rows carrying the sort key columns) and
// puts its rows in the order of `sort`. The rows are ordered here rather than by the statement:
// there SQLite's sorter carries every producer's thumbnail and tag lists along, megabytes for a
// large library, and spills them to temporary files. A sort value of an unusual type leaves the
// ordering to the statement after all.
Result<std::vector<FilteredProducerSummary>> ordered_summaries(const CatalogConnection& connection,
                                                               const std::string& sql,
                                                               std::optional<std::string_view> ids_json,
                                                               const std::optional<std::string>& sort) {
  const SortKey key = sort_key(sort);
  for (const bool sorted_here : {true, false}) {
    auto statement = connection.prepare(sorted_here ? sql : sql + std::string(producer_order_by(sort)));
    if (!statement) return fail(statement.error());
    if (ids_json) {
      if (auto bound = statement->bind(1, *ids_json); !bound) return fail(bound.error());
    }
    std::vector<FilteredProducerSummary> summaries;
    std::vector<SortValue> values;
    bool usual_types = true;
    while (usual_types) {
      auto has_row = statement->step();
      if (!has_row) return fail(has_row.error());
      if (!*has_row) break;
      auto summary = read_summary(*statement);
      if (!summary) return fail(summary.error());
      summaries.push_back(std::move(*summary));
      if (!sorted_here) continue;
      auto value = read_sort_value(*statement, key);
      if (value) {
        values.push_back(std::move(*value));
      } else {
        usual_types = false;
      }
    }
    if (!sorted_here) return summaries;
    if (!usual_types) continue;

    std::vector<std::size_t> order(summaries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return compare_rows(key, summaries[a], values[a], summaries[b], values[b]) < 0;
    });
    std::vector<FilteredProducerSummary> ordered;
    ordered.reserve(summaries.size());
    for (const std::size_t i : order) ordered.push_back(std::move(summaries[i]));
    return ordered;
  }
  return fail("the producer list was not ordered");
}

}  // namespace

std::string_view producer_order_by(const std::optional<std::string>& sort) {
  if (sort == "packs") return "ORDER BY ps.object_count DESC, po.producer COLLATE NOCASE ASC";
  if (sort == "name-asc") return "ORDER BY po.producer COLLATE NOCASE ASC";
  if (sort == "name-desc") return "ORDER BY po.producer COLLATE NOCASE DESC";
  if (sort == "recently-updated") {
    return "ORDER BY ps.latest_updated_at DESC NULLS LAST, po.producer COLLATE NOCASE ASC";
  }
  return "ORDER BY ps.latest_library_added_at DESC NULLS LAST, po.producer COLLATE NOCASE ASC";
}

Result<std::vector<FilteredProducerSummary>> query_all_producers(const CatalogConnection& connection,
                                                                 bool show_hidden,
                                                                 const std::optional<std::string>& sort) {
  return query_all_producers_by(connection, show_hidden, sort, ProducerCounts::kept);
}

namespace {

// The unfiltered listing with each producer's counts read from the table the catalog keeps them
// in: one row per producer, where counting reads every object and synced file of the library.
std::string kept_counts_listing_sql(bool show_hidden) {
  const std::string_view matching = show_hidden ? "po.object_count" : "po.object_count - po.hidden_count";
  std::string sql = listing_select({matching, "ps.downloadable_count", "po.synced_count", "ps.total_size"});
  // The counts lead, read in the producers' order: rows that tie in every sort key keep the
  // order in which the counting statement lists them.
  sql +=
      "FROM producer_counts po\n"
      "CROSS JOIN producer_summaries ps ON ps.producer = po.producer\n"
      "WHERE ";
  sql += matching;
  sql += " > 0\n";
  if (!show_hidden) sql += "AND ps.hidden = 0\n";
  return sql;
}

// The unfiltered listing with each producer's counts counted over the library's rows.
std::string counted_listing_sql(bool show_hidden) {
  // Every object is counted from the producer index alone and the (few) hidden ones from their
  // own small index, so no object row is read however large the library is.
  std::string sql =
      "WITH everything AS (\n"
      "  SELECT producer, COUNT(*) AS objects FROM producer_objects GROUP BY producer\n"
      "),\n"
      "listed AS (\n"
      "  SELECT producer, objects";
  if (!show_hidden) {
    sql +=
        " - (SELECT COUNT(*) FROM producer_objects h\n"
        "    WHERE h.producer = everything.producer AND h.hidden <> 0)";
  }
  sql +=
      " AS matching_objects\n"
      "  FROM everything\n"
      ")\n";
  sql += listing_select({"po.matching_objects", "ps.downloadable_count",
                         "(SELECT COUNT(*) FROM synced_files sf WHERE sf.producer = po.producer)",
                         "ps.total_size"});
  sql +=
      "FROM listed po\n"
      "JOIN producer_summaries ps ON ps.producer = po.producer\n"
      "WHERE po.matching_objects > 0\n";
  if (!show_hidden) sql += "AND ps.hidden = 0\n";
  return sql;
}

}  // namespace

Result<std::vector<FilteredProducerSummary>> query_all_producers_by(const CatalogConnection& connection,
                                                                    bool show_hidden,
                                                                    const std::optional<std::string>& sort,
                                                                    ProducerCounts counts) {
  if (counts == ProducerCounts::kept) {
    auto kept = has_producer_counts(connection);
    if (!kept) return fail(kept.error());
    if (!*kept) counts = ProducerCounts::counted;
  }
  return ordered_summaries(connection,
                           counts == ProducerCounts::kept ? kept_counts_listing_sql(show_hidden)
                                                          : counted_listing_sql(show_hidden),
                           std::nullopt, sort);
}

namespace {

// The filtered listing statement with its file figures taken from `figures`; `from_file_pass`
// leaves them 0, to be filled in after the rows are read. With `from_file_pass` or `counts_given`
// the matching objects are counted out of ?1 as a JSON object of each producer's count; otherwise
// they are found from the ids in ?1. `synced_kept` says the catalog keeps each producer's count
// of synced files that are files of the library.
std::string matching_listing_sql(MatchingFileFigures figures, bool show_hidden, bool sizes_kept,
                                 bool counts_given, bool synced_kept) {
  const bool gathered = figures == MatchingFileFigures::from_file_pass;
  std::string sql;
  if (gathered || counts_given) {
    sql = "WITH counted AS (SELECT key AS producer, value AS matching_objects FROM json_each(?1))\n";
  } else {
    sql =
        "WITH matching AS (\n"
        "  SELECT po.numeric_id, po.producer\n"
        "  FROM producer_objects po\n"
        "  WHERE po.numeric_id IN (SELECT value FROM json_each(?1))\n"
        "  AND (po.hidden = 0 OR ";
    sql += show_hidden ? "1" : "0";
    sql +=
        ")\n"
        // Counted per producer before the summaries join in: their thumbnail and tag lists are
        // large for a big producer and would otherwise be carried along with every matching row.
        "),\n"
        "counted AS (\n"
        "  SELECT producer, COUNT(DISTINCT numeric_id) AS matching_objects\n"
        "  FROM matching\n"
        "  GROUP BY producer\n"
        ")\n";
  }
  // Where every file belongs to a matching object, a producer's matching files are all of its
  // files, whose count and size sum its summary holds; no file document is parsed.
  const bool whole = figures == MatchingFileFigures::from_summaries;
  sql += listing_select({
      "po.matching_objects",
      gathered ? "0"
      : whole  ? "COALESCE(ps.downloadable_count, 0)"
               : "COALESCE(fd.filtered_dl_count, 0)",
      gathered      ? "0"
      : !whole      ? "COALESCE(fs.filtered_synced_count, 0)"
      : synced_kept ? "COALESCE(fk.synced_in_library_count, 0)"
                    : "COALESCE(fa.synced_count, 0) - COALESCE(fo.synced_count, 0)",
      gathered ? "0"
      : whole  ? "COALESCE(ps.total_size, 0)"
               : "COALESCE(fd.filtered_total_size, 0)",
  });
  sql +=
      "FROM counted po\n"
      "JOIN producer_summaries ps ON ps.producer = po.producer\n";
  if (whole) {
    // Every file matches, so a synced file counts when it is a file of the library at all.
    if (synced_kept) {
      sql += "LEFT JOIN producer_synced_counts fk ON fk.producer = po.producer\n";
    } else {
      // Each producer's synced files (counted in their producer index) less those of them that
      // are no file, which are few or none. The keys of those: ordered, both sides are read from
      // their (object id, file name) indexes side by side, where looking each synced file up
      // among the files or gathering every file's key in a temporary table costs several times
      // as much. The LIMIT keeps SQLite from dropping the order of a subquery.
      sql +=
          "LEFT JOIN (\n"
          "  SELECT producer, COUNT(*) AS synced_count FROM synced_files GROUP BY producer\n"
          ") fa ON fa.producer = po.producer\n"
          "LEFT JOIN (\n"
          "  SELECT sf.producer, COUNT(*) AS synced_count\n"
          "  FROM (\n"
          "    SELECT object_id, file_name FROM synced_files\n"
          "    EXCEPT SELECT object_id, file_name FROM downloadables\n"
          "    ORDER BY 1, 2 LIMIT -1\n"
          "  ) stray\n"
          "  JOIN synced_files sf ON sf.object_id = stray.object_id AND sf.file_name = stray.file_name\n"
          "  GROUP BY sf.producer\n"
          ") fo ON fo.producer = po.producer\n";
    }
  } else if (figures == MatchingFileFigures::from_documents) {
    sql +=
        "LEFT JOIN (\n"
        "  SELECT d.producer,\n"
        "    COUNT(*) AS filtered_dl_count,\n"
        "    SUM(" +
        downloadable_size_sql(sizes_kept, "d") +
        ") AS filtered_total_size\n"
        "  FROM downloadables d\n"
        "  WHERE d.numeric_object_id IN (SELECT numeric_id FROM matching)\n"
        "  GROUP BY d.producer\n"
        ") fd ON fd.producer = po.producer\n"
        // The synced files are looked up from the matching files (a key lookup each) rather than
        // testing every synced file of the library against them.
        "LEFT JOIN (\n"
        "  SELECT sf.producer, COUNT(*) AS filtered_synced_count\n"
        "  FROM synced_files sf\n"
        "  WHERE (sf.object_id, sf.file_name) IN (\n"
        "    SELECT d.object_id, d.file_name FROM downloadables d\n"
        "    WHERE d.numeric_object_id IN (SELECT numeric_id FROM matching)\n"
        "  )\n"
        "  GROUP BY sf.producer\n"
        ") fs ON fs.producer = po.producer\n";
  }
  sql += "WHERE ps.hidden = 0\n";
  return sql;
}

}  // namespace

Result<std::vector<FilteredProducerSummary>> query_matching_producers(
    const CatalogConnection& connection, std::span<const std::int64_t> candidates, bool show_hidden,
    const std::optional<std::string>& sort) {
  if (candidates.empty()) return std::vector<FilteredProducerSummary>{};
  // Whether every file matches and the cards come from separate statements: one read
  // transaction keeps them to one state of the catalog while a refresh writes.
  auto snapshot = Transaction::begin_unless_open(connection);
  if (!snapshot) return fail(snapshot.error());
  auto every_file = matching_objects_holding_every_file(connection, candidates, show_hidden);
  if (!every_file) return fail(every_file.error());
  // With each producer's count of matching objects at hand, the listing need not find the
  // matching objects from the ids again.
  const bool counted = *every_file && (*every_file)->counts_json;
  Result<bool> synced_kept = counted ? has_synced_file_counts(connection) : false;
  if (!synced_kept) return fail(synced_kept.error());
  auto summaries =
      counted
          ? ordered_summaries(connection,
                              matching_listing_sql(MatchingFileFigures::from_summaries, show_hidden,
                                                   /*sizes_kept=*/false, /*counts_given=*/true, *synced_kept),
                              *(*every_file)->counts_json, sort)
          : query_matching_producers_by(
                connection, id_list_json(candidates), show_hidden, sort,
                *every_file ? MatchingFileFigures::from_summaries : MatchingFileFigures::from_file_pass);
  if (!summaries) return fail(summaries.error());
  if (*snapshot) {
    if (auto ended = (*snapshot)->commit(); !ended) return fail(ended.error());
  }
  return summaries;
}

Result<std::vector<FilteredProducerSummary>> query_matching_producers_by(
    const CatalogConnection& connection, std::string_view ids_json, bool show_hidden,
    const std::optional<std::string>& sort, MatchingFileFigures figures) {
  auto sizes_kept = has_downloadable_sizes(connection);
  if (!sizes_kept) return fail(sizes_kept.error());
  auto synced_kept = has_synced_file_counts(connection);
  if (!synced_kept) return fail(synced_kept.error());
  std::optional<MatchingFigures> gathered;
  std::optional<Transaction> snapshot;
  if (figures == MatchingFileFigures::from_file_pass && *sizes_kept) {
    // The figures and the cards come from separate statements.
    auto begun = Transaction::begin_unless_open(connection);
    if (!begun) return fail(begun.error());
    if (*begun) snapshot.emplace(std::move(**begun));
    auto read = read_matching_figures(connection, ids_json, show_hidden);
    if (!read) return fail(read.error());
    gathered = std::move(*read);
  }
  if (figures == MatchingFileFigures::from_file_pass && !gathered)
    figures = MatchingFileFigures::from_documents;

  auto summaries = ordered_summaries(
      connection, matching_listing_sql(figures, show_hidden, *sizes_kept, false, *synced_kept),
      gathered ? gathered->matching_objects_json : ids_json, sort);
  if (!summaries) return fail(summaries.error());
  if (gathered) {
    for (auto& summary : *summaries) {
      const auto found = gathered->by_producer.find(summary.name);
      if (found == gathered->by_producer.end()) continue;
      summary.downloadable_count = found->second.file_count;
      summary.synced_count = found->second.synced_count;
      summary.total_size = found->second.total_size;
    }
  }
  if (snapshot) {
    if (auto ended = snapshot->commit(); !ended) return fail(ended.error());
  }
  return summaries;
}

}  // namespace qb::catalog
