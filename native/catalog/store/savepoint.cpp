/*
 * Opens a savepoint under a fixed name and undoes it on destruction unless it was released.
 */
#include "catalog/store/savepoint.hpp"

#include <utility>

namespace qb::catalog {

namespace {
constexpr const char* kName = "qb_unit";
}

Result<Savepoint> Savepoint::begin(const CatalogConnection& connection) {
  if (auto ok = connection.execute(std::string("SAVEPOINT ") + kName); !ok)
    return fail(std::move(ok.error()));
  return Savepoint(connection);
}

// The source is left finished, so just one of the two objects ends the savepoint.
Savepoint::Savepoint(Savepoint&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      finished_(std::exchange(other.finished_, true)) {}

// ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE must follow to remove
// it.
Savepoint::~Savepoint() {
  if (connection_ == nullptr || finished_) return;
  // An error that ended the whole transaction has taken the savepoint with it.
  if (sqlite3_get_autocommit(connection_->handle()) != 0) return;
  (void)connection_->execute(std::string("ROLLBACK TO ") + kName);
  (void)connection_->execute(std::string("RELEASE ") + kName);
}

Status Savepoint::release() {
  if (connection_ == nullptr || finished_) return fail("savepoint already finished");
  auto ok = connection_->execute(std::string("RELEASE ") + kName);
  // Stays unset when RELEASE fails, so the destructor still rolls back.
  if (ok) finished_ = true;
  return ok;
}

}  // namespace qb::catalog
