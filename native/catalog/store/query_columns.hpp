#pragma once

// Strict readers for result columns: a value of another type than the query expects is an error
// that names the column, never a silent zero or empty text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/store/statement.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog {

Result<std::int64_t> integer_column(const Statement& statement, int column);
Result<std::string> text_column(const Statement& statement, int column);
// The text in place, valid until the statement steps again: for large values read once.
Result<std::string_view> text_column_view(const Statement& statement, int column);
// NULL gives none.
Result<std::optional<std::string>> optional_text_column(const Statement& statement, int column);

// Nullable integer column: NULL gives none.
Result<std::optional<std::int64_t>> optional_integer_column(const Statement& statement, int column);

// The strings of a stored JSON array of strings; the empty list for anything else, so one odd
// stored value never hides a whole card.
std::vector<std::string> string_array_or_empty(std::string_view json_text);

// The list `string_array_or_empty` reads, as its written text: the stored text itself when it is
// already in that form (plain ASCII strings, no blank, as the index writer stores them), so the
// lists of a large library reach the answer without a string built for each name.
TextListJson string_array_text_or_empty(std::string_view json_text);

// One column into a value of the type the query expects: an integer, an integer read as a flag
// (non-zero is true), a number (a real or an integer), a text, a text in place, a nullable
// integer or text, or a stored list of strings, as strings or as its written text (NULL or a
// malformed list is the empty list).
Status read_column(const Statement& statement, int column, std::int64_t& value);
Status read_column(const Statement& statement, int column, bool& value);
Status read_column(const Statement& statement, int column, double& value);
Status read_column(const Statement& statement, int column, std::string& value);
Status read_column(const Statement& statement, int column, std::string_view& value);
Status read_column(const Statement& statement, int column, std::optional<std::int64_t>& value);
Status read_column(const Statement& statement, int column, std::optional<std::string>& value);
Status read_column(const Statement& statement, int column, std::vector<std::string>& value);
Status read_column(const Statement& statement, int column, TextListJson& value);

// The current row, from its first column on, into `values` in order, each by its type's strict
// reader; the first column that fails is the answer and the values after it are left untouched.
//   read_columns(row, summary.name, summary.matching_object_count, summary.hidden)
template <class... Values>
Status read_columns(const Statement& statement, Values&... values) {
  int column = 0;
  Status read;
  static_cast<void>(((read = read_column(statement, column++, values)) && ...));
  return read;
}

}  // namespace qb::catalog
