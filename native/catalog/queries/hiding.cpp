/*
 * Sets or clears the `hidden` flag of one object or of a whole producer, keeping
 * `producer_objects` and `producer_summaries` in step. Each change runs its updates in one
 * transaction and commits last, so a failing step returns its error before the commit is reached.
 * A single object's change has its producer's summary rebuilt, while a producer's change writes
 * the flag to both tables directly.
 */
#include "catalog/queries/hiding.hpp"

#include <optional>
#include <string>

#include "catalog/index/producer_summaries.hpp"
#include "catalog/store/transaction.hpp"

namespace qb::catalog {
namespace {

// The producer whose summary counts the object; none when the object is unknown.
std::optional<std::string> producer_of(const CatalogConnection& connection, std::int64_t numeric_id) {
  auto statement = connection.prepare("SELECT producer FROM producer_objects WHERE numeric_id = ?1");
  if (!statement || !statement->bind(1, numeric_id)) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  return statement->column_text(0);
}

// Both statements must number the flag ?1 and the row key ?2; `key` is a numeric id or a producer
// name.
Status run_update(const CatalogConnection& connection, std::string_view sql, bool hidden, const auto& key) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, std::int64_t{hidden ? 1 : 0}); !bound) return bound;
  if (auto bound = statement->bind(2, key); !bound) return bound;
  return statement->run();
}

}  // namespace

Status set_object_hidden(const CatalogConnection& connection, std::int64_t numeric_id, bool hidden) {
  const auto producer = producer_of(connection, numeric_id);
  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  if (auto updated = run_update(connection, "UPDATE producer_objects SET hidden = ?1 WHERE numeric_id = ?2",
                                hidden, numeric_id);
      !updated) {
    return updated;
  }
  // Must follow the update, so that the rebuild sees the new flag. An unknown id has no producer
  // and skips this.
  if (producer) {
    if (auto rebuilt = rebuild_producer_summary(connection, *producer); !rebuilt) return rebuilt;
  }
  return transaction->commit();
}

Status set_producer_hidden(const CatalogConnection& connection, std::string_view producer, bool hidden) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  if (auto updated = run_update(connection, "UPDATE producer_summaries SET hidden = ?1 WHERE producer = ?2",
                                hidden, producer);
      !updated) {
    return updated;
  }
  // Overwrites flags set on single objects: showing a producer again also shows objects that were
  // hidden one by one.
  if (auto updated = run_update(connection, "UPDATE producer_objects SET hidden = ?1 WHERE producer = ?2",
                                hidden, producer);
      !updated) {
    return updated;
  }
  return transaction->commit();
}

}  // namespace qb::catalog
