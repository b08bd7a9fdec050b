#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// A savepoint inside the connection's open transaction: what was written after it is undone when
// it goes out of scope without a release, while what came before it stays pending. Lets several
// units of work share one commit without one failed unit taking the others with it.
class Savepoint {
 public:
  static Result<Savepoint> begin(const CatalogConnection& connection);

  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  // Keeps what was written since the savepoint as part of the enclosing transaction.
  Status release();

 private:
  explicit Savepoint(const CatalogConnection& connection) : connection_(&connection) {}

  const CatalogConnection* connection_ = nullptr;
  bool finished_ = false;
};

}  // namespace qb::catalog
