#pragma once

#include <sqlite3.h>

namespace qb::catalog {

// An owned copy of one SQLite value of any type. Aggregates over JSON fields of stored documents
// (a file's size, its update time) may be integers, reals, texts or NULL; keeping the value as
// SQLite gave it lets later statements combine and compare it exactly as SQLite would.
class SqlValue {
 public:
  SqlValue() = default;
  // Copies the value of `column` of the statement's current row.
  static SqlValue from_column(sqlite3_stmt* statement, int column);

  SqlValue(const SqlValue& other);
  SqlValue& operator=(const SqlValue& other);
  SqlValue(SqlValue&& other) noexcept;
  SqlValue& operator=(SqlValue&& other) noexcept;
  ~SqlValue();

  bool is_null() const;
  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB.
  int type() const;
  // A text value that reads in full as a number, as a number stored into a text column becomes.
  bool is_numeric_text() const;
  // NULL when empty.
  int bind_to(sqlite3_stmt* statement, int index) const;

  // SQLite's order of values under the BINARY collation, which MAX() follows: NULL first, then
  // numbers by value, then texts byte-wise, then blobs.
  friend int compare(const SqlValue& a, const SqlValue& b);

 private:
  explicit SqlValue(sqlite3_value* value) : value_(value) {}
  sqlite3_value* value_ = nullptr;
};

// The greater of two values by `compare`, NULL only when both are.
const SqlValue& max_of(const SqlValue& a, const SqlValue& b);

}  // namespace qb::catalog
