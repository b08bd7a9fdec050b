#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::catalog {

// The message SQLite holds for the most recent failure on `db`.
std::string sqlite_error_text(sqlite3* db);

// A prepared statement, finalised when it goes out of scope. It must not outlive the connection
// that prepared it. Failures come back as SQLite's own message text.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  Status bind(int index, std::int64_t value);
  Status bind(int index, std::string_view text);
  // Binds the text where it lies instead of a copy: the caller keeps it unchanged until the
  // statement is bound anew, reset with its bindings cleared, or finalized.
  Status bind_in_place(int index, std::string_view text);
  Status bind_blob(int index, std::span<const std::byte> bytes);
  Status bind_null(int index);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  // Makes the statement ready to run again; bindings stay unless rebound.
  void reset();

  int column_type(int column) const;
  bool column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  std::int64_t column_int64(int column) const;
  // The column's text, or none when it is NULL.
  std::optional<std::string> column_text(int column) const;
  // The column's text (empty when NULL) in place: valid until the statement steps again.
  std::string_view column_text_view(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace qb::catalog
