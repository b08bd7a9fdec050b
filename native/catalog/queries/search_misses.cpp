/*
 * Keeps a tally of failed searches in the table search_misses, one row per term. The writing path
 * opens its own connection, upserts the row inside a transaction and passes errors to a wrapper
 * that turns them into a log line; the reading path runs on the caller's connection and hands
 * errors back.
 */
#include "catalog/queries/search_misses.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/store/query_columns.hpp"
#include "catalog/store/sql_clock.hpp"
#include "catalog/store/transaction.hpp"
#include "core/log.hpp"

namespace qb::catalog {

namespace {

Status count_search_miss(const std::filesystem::path& sync_dir, std::string_view term,
                         const ReactiveLayer& layer) {
  auto connection = open_catalog(sync_dir, layer);
  if (!connection) return fail(std::move(connection.error()));
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return fail(std::move(transaction.error()));
  // A new term starts at 1. For a term already there, miss_count in the conflict branch is the
  // stored value, so a third miss turns 2 into 3. This relies on a unique key on term.
  auto statement = connection->prepare(
      "INSERT INTO search_misses (term, miss_count, last_missed_at)\n"
      "VALUES (?1, 1, " QB_SQL_NOW
      ")\n"
      "ON CONFLICT(term) DO UPDATE SET\n"
      "miss_count = miss_count + 1,\n"
      "last_missed_at = " QB_SQL_NOW);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind(1, term); !bound) return fail(std::move(bound.error()));
  if (auto ran = statement->run(); !ran) return fail(std::move(ran.error()));
  return transaction->commit();
}

}  // namespace

void record_search_miss(const std::filesystem::path& sync_dir, std::string_view term,
                        const ReactiveLayer& layer) {
  if (auto counted = count_search_miss(sync_dir, term, layer); !counted) {
    log::warn("catalog", "[search_misses] a search miss was not counted: " + counted.error());
  }
}

Result<std::vector<SearchMiss>> read_search_misses(const CatalogConnection& connection) {
  // Terms with equal counts have no set order, so which of them fall inside the limit is open.
  auto statement = connection.prepare(
      "SELECT term, miss_count, last_missed_at\n"
      "FROM search_misses\n"
      "ORDER BY miss_count DESC\n"
      "LIMIT " +
      std::to_string(kMaxSearchMisses));
  if (!statement) return fail(statement.error());
  std::vector<SearchMiss> misses;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(has_row.error());
    // The end of the rows is the only way out with a list; an error midway drops the rows read so
    // far.
    if (!*has_row) return misses;
    SearchMiss miss;
    if (auto read = read_columns(*statement, miss.term, miss.miss_count, miss.last_missed_at); !read) {
      return fail(read.error());
    }
    misses.push_back(std::move(miss));
  }
}

}  // namespace qb::catalog
