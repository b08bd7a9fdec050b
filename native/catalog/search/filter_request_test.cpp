/*
 * Pins how read_value turns JSON into a FilterRequest: the shapes it accepts and the exact error
 * text for those it refuses. The Contract of FilterRequest drives both forms, its member names
 * being the object's keys and its member order the array's positions. The table tests trace each
 * JSON text, so a failure shows which input caused it.
 */
#include "catalog/search/filter_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/json_values.hpp"

namespace qb::catalog {
namespace {

using qb::testing::json_of;

TEST(FilterRequestReader, ReadsTheObjectFormWithOptionalFieldsAbsentNullOrGiven) {
  struct Case {
    const char* json;
    std::optional<std::string> sort;
    std::optional<bool> show_hidden;
  };
  // Each row gives search and tags, because only the two optional fields may be left out.
  const Case cases[] = {
      {R"({"search":"","tags":[]})", std::nullopt, std::nullopt},
      // null must read like an absent key, not as a type error
      {R"({"search":"","tags":[],"sort":null,"showHidden":null})", std::nullopt, std::nullopt},
      // unknown keys are skipped without looking at their value
      {R"({"search":"","tags":[],"page":3,"zzz":{"deep":[1]}})", std::nullopt, std::nullopt},
      {R"({"search":" dragon ","tags":["a"],"sort":"name","showHidden":true})", "name", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_value<FilterRequest>(json_of(c.json));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->sort, c.sort);
    EXPECT_EQ(read->show_hidden, c.show_hidden);
  }
  auto read = read_value<FilterRequest>(json_of(R"({"search":" dragon ","tags":["b","a"]})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->search, " dragon ");  // nothing is trimmed
  // Tags keep the order in which they were sent; they are not sorted.
  EXPECT_EQ(read->tags, (std::vector<std::string>{"b", "a"}));
}

TEST(FilterRequestReader, ReportsTheSmallestFailingKeyThenTheFirstMissingField) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Where two faults meet, the row shows which one wins: {"search":5} also lacks tags, yet the
  // type error is reported. An array must have exactly four elements, so two are refused although
  // the last two fields are optional.
  const Case cases[] = {
      {R"({"tags":[]})", "missing field `search`"},
      // a wrong value is reported before a missing field
      {R"({"search":5})", "invalid type: integer `5`, expected a string"},
      // with two wrong values the smaller key wins, whatever the written order
      {R"({"tags":7,"search":5})", "invalid type: integer `5`, expected a string"},
      {R"({"search":"","tags":["x",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"search":"","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"search":"","tags":[],"showHidden":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"search":"","tags":[],"sort":false})", "invalid type: boolean `false`, expected a string"},
      {"null", "invalid type: null, expected struct FilterRequest"},
      {R"("x")", "invalid type: string \"x\", expected struct FilterRequest"},
      {"[\"\",[]]", "invalid length 2, expected struct FilterRequest with 4 elements"},
      {"[\"\",[],null,null,1]", "invalid length 5, expected fewer elements in array"},
      {"[5,[],null,null]", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_value<FilterRequest>(json_of(c.json));
    ASSERT_FALSE(read);
    // The whole message is compared, so a change of wording in the reader breaks this test.
    EXPECT_EQ(read.error(), c.message);
  }
}

// Fields are matched by position: null holds the place of sort, so that true lands on showHidden.
TEST(FilterRequestReader, ReadsTheArrayForm) {
  auto read = read_value<FilterRequest>(json_of(R"(["s",["t"],null,true])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->search, "s");
  EXPECT_EQ(read->sort, std::nullopt);
  EXPECT_EQ(read->show_hidden, true);
}

}  // namespace
}  // namespace qb::catalog
