/*
 * Runs Statement against a real database file in a temporary directory, which the fixture opens
 * for each test with an empty table t. One test writes a value through every kind of bind and
 * reads back its type and text. Another provokes failures while preparing, binding and running,
 * and the last one steps, resets and moves a statement.
 */
#include "catalog/store/statement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

class StatementTest : public ::testing::Test {
 protected:
  StatementTest() {
    auto opened = CatalogConnection::open_file(dir_.path() / "t.db", ConnectionKind::writing);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
    db_.emplace(std::move(*opened));
    // The column has no declared type and so no affinity: SQLite stores a bound value with the
    // type it came with.
    EXPECT_TRUE(db_->execute("CREATE TABLE t (v)"));
  }

  // What the table holds for the one row a bind wrote: its type and its text.
  std::pair<int, std::optional<std::string>> stored() {
    auto read = db_->prepare("SELECT typeof(v), v FROM t");
    EXPECT_TRUE(read.has_value());
    auto row = read->step();
    EXPECT_TRUE(row.has_value() && *row);
    // Taken before the text is read, since reading a number as text converts it and leaves its
    // type undefined afterwards.
    const auto type = read->column_type(1);
    return {type, read->column_text(1)};
  }

  qb::testing::TempDir dir_{"statement"};
  // Optional because the connection is opened in the constructor's body. Declared after dir_, so
  // it is destroyed first and the file is closed before dir_ goes.
  std::optional<CatalogConnection> db_;
};

// Every kind of bind stores what it was given, and an empty text is never taken for NULL.
TEST_F(StatementTest, EachBindStoresItsValueAndEmptyStaysEmpty) {
  // Lives outside the loop because bind_in_place leaves SQLite pointing at these characters until
  // the insert has run.
  const std::string kept = "in place";
  // The zero in the middle shows that the size sets the end, not a terminator. It is static so
  // that the lambdas can use it without a capture, which they need to convert to function
  // pointers.
  static constexpr std::array kBytes{std::byte{'a'}, std::byte{0}, std::byte{'b'}};
  struct Case {
    const char* name;
    Status (*bind)(Statement&, const std::string&);
    int type;
    // What the stored value gives when read as text: "-42" for the integer, none for NULL.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"integer", [](Statement& s, const std::string&) { return s.bind(1, std::int64_t{-42}); },
       SQLITE_INTEGER, "-42"},
      {"text", [](Statement& s, const std::string&) { return s.bind(1, std::string_view("héllo")); },
       SQLITE_TEXT, "héllo"},
      {"empty text from a null view",
       [](Statement& s, const std::string&) { return s.bind(1, std::string_view()); }, SQLITE_TEXT, ""},
      {"text in place", [](Statement& s, const std::string& k) { return s.bind_in_place(1, k); }, SQLITE_TEXT,
       "in place"},
      {"empty in place",
       [](Statement& s, const std::string&) { return s.bind_in_place(1, std::string_view()); }, SQLITE_TEXT,
       ""},
      {"blob", [](Statement& s, const std::string&) { return s.bind_blob(1, kBytes); }, SQLITE_BLOB,
       std::string("a\0b", 3)},
      {"empty blob", [](Statement& s, const std::string&) { return s.bind_blob(1, {}); }, SQLITE_BLOB, ""},
      {"null", [](Statement& s, const std::string&) { return s.bind_null(1); }, SQLITE_NULL, std::nullopt},
      {"absent optional",
       [](Statement& s, const std::string&) { return s.bind(1, std::optional<std::int64_t>()); }, SQLITE_NULL,
       std::nullopt},
      {"present optional",
       [](Statement& s, const std::string&) { return s.bind(1, std::optional<std::int64_t>(7)); },
       SQLITE_INTEGER, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // stored() reads the first row it finds, so the table may hold only the row of this case.
    ASSERT_TRUE(db_->execute("DELETE FROM t"));
    auto insert = db_->prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(c.bind(*insert, kept));
    ASSERT_TRUE(insert->run());
    const auto [type, text] = stored();
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(StatementTest, FailuresComeBackAsSqliteTexts) {
  auto bad = db_->prepare("SELEKT 1");
  ASSERT_FALSE(bad.has_value());
  // Only part of the message is compared, as SQLite also quotes the token it stopped at.
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();

  auto empty = db_->prepare("  -- nothing but a comment");
  ASSERT_FALSE(empty.has_value());
  // SQLite itself reports no error for a lone comment; this text is the wrapper's own.
  EXPECT_EQ(empty.error(), "empty SQL statement");

  auto insert = db_->prepare("INSERT INTO t (v) VALUES (?1)");
  ASSERT_TRUE(insert.has_value());
  // The statement has one parameter, so index 2 does not exist. SQLite's message says "column" for
  // parameters too.
  auto out_of_range = insert->bind(2, std::int64_t{1});
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error(), "column index out of range");

  ASSERT_TRUE(db_->execute("CREATE TABLE u (v UNIQUE)"));
  auto unique = db_->prepare("INSERT INTO u (v) VALUES (1)");
  ASSERT_TRUE(unique.has_value());
  ASSERT_TRUE(unique->run());
  // The second run inserts the same 1 again and so collides with the row of the first.
  unique->reset();
  auto again = unique->run();
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().find("UNIQUE constraint failed"), std::string::npos) << again.error();
}

// A statement steps its rows in order, runs again after a reset with the same bindings, and a moved
// statement is owned once: the moved-from one finalises nothing.
TEST_F(StatementTest, StepsResetsAndMovesOwnership) {
  ASSERT_TRUE(db_->execute("INSERT INTO t (v) VALUES (1), (2), (3)"));
  auto select = db_->prepare("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
  ASSERT_TRUE(select.has_value());
  // Bound once for both passes. With 2 bound, the rows are 2 and 3, seen as "23"; had reset
  // cleared the binding, v >= NULL would match no row and the second pass would see nothing.
  ASSERT_TRUE(select->bind(1, std::int64_t{2}));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::string seen;
    for (;;) {
      auto row = select->step();
      ASSERT_TRUE(row.has_value());
      if (!*row) break;
      // Appended at once, because the next step makes the view invalid.
      seen += select->column_text_view(0);
    }
    EXPECT_EQ(seen, "23");
    select->reset();
  }

  Statement moved = std::move(*select);
  EXPECT_EQ(select->handle(), nullptr);
  ASSERT_NE(moved.handle(), nullptr);
  // The loop left the statement reset and the binding moves with the handle, so the first row is 2
  // again.
  auto row = moved.step();
  ASSERT_TRUE(row.has_value() && *row);
  EXPECT_EQ(moved.column_int64(0), 2);
  EXPECT_FALSE(moved.column_is_null(0));
}

}  // namespace
}  // namespace qb::catalog
