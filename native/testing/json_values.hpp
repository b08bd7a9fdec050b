#pragma once

// JSON documents written into tests, and readers asked only whether they succeed.

#include <gtest/gtest.h>

#include <string>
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

// What a structure's reader answers for a value of the wrong kind and for an empty array form.
inline void expect_struct_shape_errors(Result<bool> (*read)(const Json&), const std::string& name,
                                       int fields) {
  SCOPED_TRACE(name);
  auto wrong_kind = read(Json(true));
  ASSERT_FALSE(wrong_kind);
  EXPECT_EQ(wrong_kind.error(), "invalid type: boolean `true`, expected struct " + name);
  auto empty = read(Json::array());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            "invalid length 0, expected struct " + name + " with " + std::to_string(fields) + " elements");
}

}  // namespace qb::testing
