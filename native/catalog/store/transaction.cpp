/*
 * Ties an SQLite transaction to the life of an object. The begin functions hand out an object only
 * after BEGIN succeeded; commit ends it, and the destructor rolls back what is still open.
 * SQLite's autocommit flag, not the object alone, decides whether there is anything to roll back.
 */
#include "catalog/store/transaction.hpp"

#include <utility>

#include "core/log.hpp"

namespace qb::catalog {

Result<Transaction> Transaction::begin(const CatalogConnection& connection) {
  if (auto ok = connection.execute("BEGIN DEFERRED"); !ok) return fail(std::move(ok.error()));
  return Transaction(connection);
}

Result<Transaction> Transaction::begin_immediate(const CatalogConnection& connection) {
  if (auto ok = connection.execute("BEGIN IMMEDIATE"); !ok) return fail(std::move(ok.error()));
  return Transaction(connection);
}

Result<std::optional<Transaction>> Transaction::begin_unless_open(const CatalogConnection& connection) {
  // Autocommit is off exactly while a transaction is open. The empty optional is a success,
  // distinct from a failed begin.
  if (sqlite3_get_autocommit(connection.handle()) == 0) return std::optional<Transaction>();
  auto begun = begin(connection);
  if (!begun) return fail(std::move(begun.error()));
  return std::optional<Transaction>(std::move(*begun));
}

// The source is left without a connection and finished, so its destructor does nothing and its
// commit fails.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      finished_(std::exchange(other.finished_, true)) {}

Transaction::~Transaction() {
  if (connection_ == nullptr || finished_) return;
  // A failed COMMIT may already have ended the transaction; only roll back one that is open.
  if (sqlite3_get_autocommit(connection_->handle()) == 0) {
    if (auto rolled_back = connection_->execute("ROLLBACK"); !rolled_back) {
      log::warn("catalog", "[transaction] rollback failed: " + rolled_back.error());
    }
  }
}

Status Transaction::commit() {
  if (connection_ == nullptr || finished_) return fail("transaction already finished");
  auto ok = connection_->execute("COMMIT");
  // Set only on success: a COMMIT refused because the database is busy leaves the transaction open
  // for another try or for the destructor.
  if (ok) finished_ = true;
  return ok;
}

}  // namespace qb::catalog
