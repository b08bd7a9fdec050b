#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/statement.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// A statement handed out by the cache; reset (bindings cleared) when the lease ends, so no
// half-stepped statement keeps a read open across a commit.
class StatementLease {
 public:
  explicit StatementLease(Statement& statement) : statement_(&statement) {}
  StatementLease(StatementLease&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  StatementLease& operator=(StatementLease&&) = delete;
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  ~StatementLease();

  Statement* operator->() const { return statement_; }
  Statement& operator*() const { return *statement_; }

 private:
  Statement* statement_;
};

// Prepared statements of one connection, each prepared once and reused: a refresh writes
// thousands of objects through the same two dozen statements. Must not outlive the connection.
class StatementCache {
 public:
  explicit StatementCache(const CatalogConnection& connection) : connection_(&connection) {}

  Result<StatementLease> get(std::string_view sql);
  const CatalogConnection& connection() const { return *connection_; }

 private:
  const CatalogConnection* connection_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

}  // namespace qb::catalog
