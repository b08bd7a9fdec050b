#pragma once

// Strict readers for result columns: a value of another type than the query expects is an error
// that names the column, never a silent zero or empty text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/store/statement.hpp"
#include "core/result.hpp"

namespace qb::catalog {

Result<std::int64_t> integer_column(const Statement& statement, int column);
Result<std::string> text_column(const Statement& statement, int column);
// The text in place, valid until the statement steps again: for large values read once.
Result<std::string_view> text_column_view(const Statement& statement, int column);
// NULL gives none.
Result<std::optional<std::string>> optional_text_column(const Statement& statement, int column);

// The strings of a stored JSON array of strings; the empty list for anything else, so one odd
// stored value never hides a whole card.
std::vector<std::string> string_array_or_empty(std::string_view json_text);

}  // namespace qb::catalog
