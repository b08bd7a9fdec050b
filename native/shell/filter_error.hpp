/*
 * Pairs an error type with the contract that turns it into JSON: the kind picks the key and the
 * message becomes its value.
 */
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/contract.hpp"
#include "core/result.hpp"

namespace qb::shell {

// Errors of the two filter commands.
struct FilterError {
  enum class Kind { database, invalid_filter };
  Kind kind = Kind::database;
  std::string message;
};

template <class T>
using FilterResult = Expected<T, FilterError>;

}  // namespace qb::shell

namespace qb {

template <>
struct Contract<shell::FilterError> {
  using S = shell::FilterError;
  static constexpr std::string_view name = "FilterError";
  static constexpr std::string_view doc = "Error of the two filter commands.";
  static constexpr auto kind = &S::kind;
  // A new Kind needs its own entry here; the page-side name is independent of the enumerator's, as
  // "InvalidFilter" is for invalid_filter.
  static constexpr std::array kinds{contract::value("Database", S::Kind::database),
                                    contract::value("InvalidFilter", S::Kind::invalid_filter)};
  static constexpr auto payload = contract::member("message", &S::message);
};

}  // namespace qb
