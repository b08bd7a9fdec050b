/*
 * Looks up prepared statements by their SQL text and readies each for reuse when its lease ends.
 */
#include "catalog/store/statement_cache.hpp"

namespace qb::catalog {

StatementLease::~StatementLease() {
  if (statement_ == nullptr) return;
  statement_->reset();
  sqlite3_clear_bindings(statement_->handle());
}

Result<StatementLease> StatementCache::get(std::string_view sql) {
  auto it = statements_.find(std::string(sql));
  if (it == statements_.end()) {
    auto prepared = connection_->prepare(sql);
    if (!prepared) return fail(std::move(prepared.error()));
    it = statements_.emplace(std::string(sql), std::make_unique<Statement>(std::move(*prepared))).first;
  }
  // The same text gives the same statement, so one lease must end before another is taken.
  return StatementLease(*it->second);
}

}  // namespace qb::catalog
