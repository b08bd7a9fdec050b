/*
 * Keeps one SQLite value as an owned copy and orders such values across types. The value is
 * duplicated out of a statement's current row, so it outlives the next step, and its owner frees
 * it. A null pointer stands for SQL NULL, both when comparing and when binding. Comparison goes by
 * rank first and looks at the content only when the ranks are equal.
 */
#include "catalog/store/sql_value.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace qb::catalog {
namespace {

// The order of the enumerators is the sort order, since compare relates them with <.
enum class Rank { null, number, text, blob };

Rank rank_of(sqlite3_value* value) {
  switch (value == nullptr ? SQLITE_NULL : sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return Rank::number;
    case SQLITE_TEXT:
      return Rank::text;
    case SQLITE_BLOB:
      return Rank::blob;
    default:
      return Rank::null;
  }
}

int compare_numbers(sqlite3_value* a, sqlite3_value* b) {
  // Integers are not compared as doubles, which would make 9007199254740993 equal to
  // 9007199254740992.
  if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
    const auto x = sqlite3_value_int64(a);
    const auto y = sqlite3_value_int64(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const double x = sqlite3_value_double(a);
  const double y = sqlite3_value_double(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The common prefix decides first, then the length: "ab" and "abc" agree on two bytes, and 2 < 3
// gives -1.
int compare_bytes(const void* a, int a_size, const void* b, int b_size) {
  const int common = std::min(a_size, b_size);
  // SQLite gives a null pointer for an empty blob, and memcmp must not get one even for zero
  // bytes.
  if (common > 0) {
    if (const int order = std::memcmp(a, b, static_cast<std::size_t>(common)); order != 0) return order;
  }
  return a_size < b_size ? -1 : (a_size > b_size ? 1 : 0);
}

}  // namespace

SqlValue SqlValue::from_column(sqlite3_stmt* statement, int column) {
  return SqlValue(sqlite3_value_dup(sqlite3_column_value(statement, column)));
}

SqlValue::SqlValue(const SqlValue& other)
    : value_(other.value_ ? sqlite3_value_dup(other.value_) : nullptr) {}

SqlValue& SqlValue::operator=(const SqlValue& other) {
  // Copies into a temporary first, then lets the move assignment free the old value.
  if (this != &other) *this = SqlValue(other);
  return *this;
}

SqlValue::SqlValue(SqlValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

SqlValue& SqlValue::operator=(SqlValue&& other) noexcept {
  if (this != &other) {
    sqlite3_value_free(value_);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

SqlValue::~SqlValue() { sqlite3_value_free(value_); }

bool SqlValue::is_null() const { return rank_of(value_) == Rank::null; }

int SqlValue::type() const { return value_ == nullptr ? SQLITE_NULL : sqlite3_value_type(value_); }

bool SqlValue::is_numeric_text() const {
  if (type() != SQLITE_TEXT) return false;
  const std::string text(reinterpret_cast<const char*>(sqlite3_value_text(value_)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value_)));
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // The number must reach the last byte: "1e3" passes, while "12 kg" stops at the space and fails.
  return end == text.c_str() + text.size();
}

int SqlValue::bind_to(sqlite3_stmt* statement, int index) const {
  return value_ ? sqlite3_bind_value(statement, index, value_) : sqlite3_bind_null(statement, index);
}

int compare(const SqlValue& a, const SqlValue& b) {
  const Rank ra = rank_of(a.value_);
  const Rank rb = rank_of(b.value_);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case Rank::null:
      return 0;
    case Rank::number:
      return compare_numbers(a.value_, b.value_);
    case Rank::text:
      return compare_bytes(sqlite3_value_text(a.value_), sqlite3_value_bytes(a.value_),
                           sqlite3_value_text(b.value_), sqlite3_value_bytes(b.value_));
    case Rank::blob:
      return compare_bytes(sqlite3_value_blob(a.value_), sqlite3_value_bytes(a.value_),
                           sqlite3_value_blob(b.value_), sqlite3_value_bytes(b.value_));
  }
  return 0;
}

// A tie gives the first argument. The result refers to one of the arguments, so they must outlive
// it.
const SqlValue& max_of(const SqlValue& a, const SqlValue& b) { return compare(b, a) > 0 ? b : a; }

}  // namespace qb::catalog
