#pragma once

// JSON documents written into tests, and readers asked only whether they succeed.

#include <gtest/gtest.h>

#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::testing {

// The document a test writes as text; a text that does not parse fails the test and reads as
// null, so the reader under test still runs and reports on it.
inline Json json_of(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

// Only whether a reader succeeded, and its message when it did not: readers of different types
// then fit one table of cases.
template <auto Read>
Result<bool> succeeded(const Json& value) {
  auto read = Read(value);
  if (!read) return fail(read.error());
  return true;
}

}  // namespace qb::testing
