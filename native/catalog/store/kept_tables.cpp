/*
 * Creates tables kept by triggers once per catalog, with helpers that compose trigger statements,
 * run lists of them and test which tables exist. ensure_kept_tables checks, takes the write lock,
 * checks again and only then runs the caller's create step.
 */
#include "catalog/store/kept_tables.hpp"

#include "catalog/store/transaction.hpp"

namespace qb::catalog {

std::string trigger_sql(std::string_view name, std::string_view event, std::string_view body) {
  return "CREATE TRIGGER IF NOT EXISTS " + std::string(name) + " " + std::string(event) + "\nBEGIN\n" +
         std::string(body) + "END";
}

// Statements that ran before the failing one are not undone here; that is up to a transaction
// around the call.
Status execute_each(const CatalogConnection& connection, std::span<const std::string> statements) {
  for (const std::string& statement : statements) {
    if (auto ok = connection.execute(statement); !ok) return ok;
  }
  return {};
}

Result<bool> has_tables(const CatalogConnection& connection, std::initializer_list<std::string_view> tables) {
  auto select = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!select) return fail(std::move(select.error()));
  for (const std::string_view table : tables) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this precedes
    // the bind on each round.
    select->reset();
    if (auto bound = select->bind(1, table); !bound) return fail(std::move(bound.error()));
    auto row = select->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return false;
  }
  return true;
}

Status ensure_kept_tables(const CatalogConnection& connection, std::initializer_list<std::string_view> tables,
                          const std::function<Status()>& create) {
  // Checked first without a transaction, so that a catalog that already has the tables never waits
  // for the write lock.
  auto present = has_tables(connection, tables);
  if (!present) return fail(std::move(present.error()));
  if (*present) return {};
  auto transaction = Transaction::begin_immediate(connection);
  if (!transaction) return fail(std::move(transaction.error()));
  // Another writer may have made them while this one waited for the lock.
  auto again = has_tables(connection, tables);
  if (!again) return fail(std::move(again.error()));
  if (!*again) {
    // Returns before the commit, so a half-finished creation is not committed.
    if (auto ok = create(); !ok) return ok;
  }
  return transaction->commit();
}

}  // namespace qb::catalog
