/*
 * Checks how stored text lists and row columns are turned into C++ values. The list cases need no
 * database: each text goes through both the reader and the text pass-through, which must agree on
 * the same strings. The column tests use a fixture with an in-memory database, where row prepares
 * a SELECT of literals and steps it once, so that read_columns finds a current row to read.
 */
#include "catalog/store/query_columns.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/contract.hpp"

namespace qb::catalog {
namespace {

// One bad element voids the whole list: ["a",1] gives no strings at all, not just "a". An empty
// result therefore stands both for a valid empty list and for text that is refused.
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
      {"an empty string", R"([""])", {""}},
      {"an escaped slash", R"(["a\/b"])", {"a/b"}},
      {"a trailing comma", R"(["a",])", {}},
      {"a missing comma", R"(["a""b"])", {}},
      {"a second closing bracket", R"(["a"]])", {}},
      {"a raw control character", "[\"a\x01\"]", {}},
      {"bytes that are not UTF-8", "[\"\xff\"]", {}},
      // Long elements, whose bytes are checked a word at a time: what ends their plain run
      // lands at every offset within a word.
      {"long plain elements",
       R"(["0123456789abcdef","0123456789abcdefg",""])",
       {"0123456789abcdef", "0123456789abcdefg", ""}},
      {"an escape deep in a long element", R"(["0123456789a\"b"])", {"0123456789a\"b"}},
      {"a raw control character deep in a long element", "[\"0123456789abcd\x1f\"]", {}},
      {"text beyond ASCII deep in a long element",
       "[\"0123456789abcdefghijklmn\u00e9\"]",
       {"0123456789abcdefghijklmn\u00e9"}},
      {"a long element left open", R"(["0123456789abcdefghij)", {}},
      {"a long element left open before the bracket", R"(["0123456789abcdefghij])", {}},
      {"short elements across word boundaries",
       R"(["a","bc","def","ghij","k","","lmnopqrs","t,u"])",
       {"a", "bc", "def", "ghij", "k", "", "lmnopqrs", "t,u"}},
      {"a doubled comma", R"(["abcdef",,"b"])", {}},
      {"text between two elements", R"(["abcdef"x,"b"])", {}},
      {"text after the last element", R"(["abcdefgh"x])", {}},
      {"a lone quote", R"(["])", {}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since all cases share the same two checks.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(string_array_or_empty(c.text), c.strings);
    // Passed through as text, a list is what writing the strings read from it gives.
    EXPECT_EQ(string_array_text_or_empty(c.text).text, text_list_json_of(c.strings).text);
  }
}

class ReadColumns : public ::testing::Test {
 protected:
  // ASSERT_EQ returns from the function it is in, and a fatal failure in SetUp keeps the test body
  // from running without a database.
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    db_.reset(db);
  }

  Statement row(std::string_view sql) {
    auto statement = Statement::prepare(db_.get(), sql);
    EXPECT_TRUE(statement) << statement.error();
    auto stepped = statement->step();
    EXPECT_TRUE(stepped && *stepped);
    return std::move(*statement);
  }

  // Outlives the statements local to a test body, which have to be finalised first: sqlite3_close
  // refuses to close a connection that still has one.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, &sqlite3_close};
};

TEST_F(ReadColumns, ReadsEachColumnAsItsTypeExpects) {
  // Kept in a variable through all the checks, as view below owns no text of its own.
  const Statement statement =
      row(R"(SELECT 'name', 42, 2, 0, 0.25, 3, 'in place', NULL, 'set', NULL, 7, '["a","b"]', NULL)");
  std::string name;
  std::int64_t count = 0;
  // Both flags start as the opposite of what is expected, so a skipped column shows. The stored 2
  // must read as true, not only a 1.
  bool flag = false;
  bool cleared = true;
  double real = 0;
  // Its column holds the integer 3, which a double accepts. The reverse, a real for an integer
  // target, is an error.
  double whole = 0;
  std::string_view view;
  // The missing values start filled, so NULL has to clear them: an optional becomes nullopt, a
  // list becomes empty.
  std::optional<std::string> missing_text = "old";
  std::optional<std::string> text;
  std::optional<std::int64_t> missing_number = 1;
  std::optional<std::int64_t> number;
  std::vector<std::string> list;
  std::vector<std::string> missing_list = {"old"};
  // Targets are matched to columns by position, thirteen of each.
  ASSERT_TRUE(read_columns(statement, name, count, flag, cleared, real, whole, view, missing_text, text,
                           missing_number, number, list, missing_list));
  EXPECT_EQ(name, "name");
  EXPECT_EQ(count, 42);
  EXPECT_TRUE(flag);
  EXPECT_FALSE(cleared);
  EXPECT_EQ(real, 0.25);
  EXPECT_EQ(whole, 3.0);
  EXPECT_EQ(view, "in place");
  EXPECT_EQ(missing_text, std::nullopt);
  EXPECT_EQ(text, "set");
  EXPECT_EQ(missing_number, std::nullopt);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(missing_list.empty());
}

// A reader reuses the values of the row before: each text replaces the whole earlier one, and a text
// holding a NUL byte is read to its end.
TEST_F(ReadColumns, TextsReplaceWhatTheValuesHeldBefore) {
  const Statement statement =
      row("SELECT 'x', '', CAST(X'610062' AS TEXT), 'new', '', 'a longer text than before'");
  // The old values are longer than the new text in some targets and shorter in others, so a
  // leftover tail or a cut end would show.
  std::string shorter = "a longer text than the new one";
  std::string emptied = "old";
  std::string with_nul;
  std::optional<std::string> replaced = "old value";
  std::optional<std::string> emptied_optional = "old";
  std::optional<std::string> longer = "short";
  ASSERT_TRUE(read_columns(statement, shorter, emptied, with_nul, replaced, emptied_optional, longer));
  EXPECT_EQ(shorter, "x");
  EXPECT_EQ(emptied, "");
  // The length is given because the literal taken as a C string would end at the NUL and leave
  // just "a".
  EXPECT_EQ(with_nul, std::string("a\0b", 3));
  EXPECT_EQ(replaced, "new");
  // An empty text is a value here, distinct from the nullopt that NULL gives.
  EXPECT_EQ(emptied_optional, "");
  EXPECT_EQ(longer, "a longer text than before");
}

TEST_F(ReadColumns, TheFirstWrongColumnIsTheAnswerAndLaterOnesAreNotRead) {
  const Statement statement = row("SELECT 'a', 1.5 AS size, 'b'");
  std::string first;
  std::int64_t size = 0;
  std::string last = "untouched";
  auto read = read_columns(statement, first, size, last);
  ASSERT_FALSE(read);
  // Columns count from 0 in the message, and the name in brackets is the alias from the SELECT.
  EXPECT_EQ(read.error(), "column 1 (size) holds real, expected integer");
  // Columns ahead of the wrong one are already stored, so a failed read leaves its targets partly
  // changed.
  EXPECT_EQ(first, "a");
  EXPECT_EQ(last, "untouched");
  // a stored list that is neither text nor NULL is an error, not an empty list
  std::vector<std::string> list;
  EXPECT_EQ(read_columns(row("SELECT 3 AS tags"), list).error(),
            "column 0 (tags) holds integer, expected text or null");
  double distance = 0;
  // SQLite's own conversion would turn 'far' into 0.0, so the stored type has to be checked before
  // the number is taken.
  EXPECT_EQ(read_columns(row("SELECT 'far' AS distance"), distance).error(),
            "column 0 (distance) holds text, expected number");
}

}  // namespace
}  // namespace qb::catalog
