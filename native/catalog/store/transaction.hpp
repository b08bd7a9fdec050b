#pragma once

#include <optional>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// A deferred transaction that is rolled back when it goes out of scope without a commit.
class Transaction {
 public:
  static Result<Transaction> begin(const CatalogConnection& connection);
  // Takes the write lock at once, waiting out other writers with the busy timeout. For a
  // read-then-write against concurrent writers: a deferred one fails at its first write when
  // another connection committed since its read, and no waiting helps then.
  static Result<Transaction> begin_immediate(const CatalogConnection& connection);
  // For reads that must see one state of the catalog while a refresh writes: a deferred
  // transaction, or none when the caller already holds one that keeps them together.
  static Result<std::optional<Transaction>> begin_unless_open(const CatalogConnection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction is still rolled back when dropped.
  Status commit();

 private:
  explicit Transaction(const CatalogConnection& connection) : connection_(&connection) {}

  const CatalogConnection* connection_ = nullptr;
  bool finished_ = false;
};

}  // namespace qb::catalog
