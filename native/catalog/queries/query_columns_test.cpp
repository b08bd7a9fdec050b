/*
 * Pins down how string_array_or_empty turns stored JSON text into strings: a table of inputs runs
 * through one loop, and text that is not wholly an array of strings must give the empty list,
 * never the part that could be read.
 */
#include "catalog/queries/query_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::catalog {
namespace {

TEST(StringArrayOrEmpty, ReadsStoredListsAndGivesNothingForAnythingElse) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {"as SQLite writes it", R"(["a","b c"])", {"a", "b c"}},
      {"empty list", "[]", {}},
      {"escapes are decoded", R"(["say \"hi\"","a\\b","\u00e9"])", {"say \"hi\"", "a\\b", "\u00e9"}},
      {"text beyond ASCII", "[\"\u00c4rzte\",\"x\"]", {"\u00c4rzte", "x"}},
      {"spacing between elements", R"([ "a" , "b" ])", {"a", "b"}},
      {"a number among the strings", R"(["a",1])", {}},
      {"nested list", R"(["a",["b"]])", {}},
      {"an object", R"({"a":"b"})", {}},
      {"trailing text", R"(["a"]x)", {}},
      {"unterminated string", R"(["a)", {}},
      {"not JSON", "", {}},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace is what names the row that failed.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(string_array_or_empty(c.text), c.strings);
  }
}

}  // namespace
}  // namespace qb::catalog
