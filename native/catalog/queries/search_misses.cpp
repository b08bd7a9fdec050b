#include "catalog/queries/search_misses.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/queries/query_columns.hpp"
#include "catalog/store/transaction.hpp"

namespace qb::catalog {

void record_search_miss(const std::filesystem::path& sync_dir, std::string_view term,
                        const ReactiveLayer& layer) {
  auto connection = open_catalog(sync_dir, layer);
  if (!connection) return;
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return;
  auto statement = connection->prepare(
      "INSERT INTO search_misses (term, miss_count, last_missed_at)\n"
      "VALUES (?1, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))\n"
      "ON CONFLICT(term) DO UPDATE SET\n"
      "miss_count = miss_count + 1,\n"
      "last_missed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
  if (!statement || !statement->bind(1, term) || !statement->run()) return;
  (void)transaction->commit();
}

Result<std::vector<SearchMiss>> read_search_misses(const CatalogConnection& connection) {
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
    if (!*has_row) return misses;
    auto term = text_column(*statement, 0);
    if (!term) return fail(term.error());
    auto count = integer_column(*statement, 1);
    if (!count) return fail(count.error());
    auto last = text_column(*statement, 2);
    if (!last) return fail(last.error());
    misses.push_back({std::move(*term), *count, std::move(*last)});
  }
}

}  // namespace qb::catalog
