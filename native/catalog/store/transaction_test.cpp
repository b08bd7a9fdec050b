/*
 * Runs transactions and savepoints against a real database file and checks what the table holds
 * afterwards. Each test writes small numbers to `t`, ends the transaction by commit, drop or
 * error, and reads the values back as one sorted list. SQLite's autocommit flag shows whether a
 * transaction is still open. Inner blocks matter throughout: their closing brace is what drops the
 * object under test.
 */
#include "catalog/store/transaction.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/store/savepoint.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

class TransactionTest : public ::testing::Test {
 protected:
  TransactionTest() {
    db_.emplace(open(ConnectionKind::writing));
    EXPECT_TRUE(db_->execute("PRAGMA journal_mode = WAL"));
    EXPECT_TRUE(db_->execute("CREATE TABLE t (v INTEGER)"));
  }

  CatalogConnection open(ConnectionKind kind) {
    // A file, so that a second connection opened by a test sees the same database and competes for
    // its lock.
    auto opened = CatalogConnection::open_file(dir_.path() / "t.db", kind);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
    return std::move(*opened);
  }

  // Sorted in the inner query, so rows 2 and 1 read "1,2". On an empty table group_concat gives a
  // single NULL row, which the tests expect as "".
  static std::string values(const CatalogConnection& db) {
    auto read = db.prepare("SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY v)");
    EXPECT_TRUE(read.has_value());
    auto row = read->step();
    EXPECT_TRUE(row.has_value() && *row);
    return std::string(read->column_text_view(0));
  }

  bool in_transaction() const { return sqlite3_get_autocommit(db_->handle()) == 0; }

  // Declared before the connection and so destroyed after it: the database is closed before its
  // folder object goes.
  qb::testing::TempDir dir_{"transaction"};
  std::optional<CatalogConnection> db_;
};

// What a transaction keeps depends only on whether it was committed, however it was begun.
TEST_F(TransactionTest, KeepsWritesOnlyWhenCommitted) {
  struct Case {
    const char* name;
    // Both ways to begin share this signature, so one loop covers them.
    Result<Transaction> (*begin)(const CatalogConnection&);
    bool commit;
    const char* kept;
  };
  const Case cases[] = {
      {"deferred, committed", &Transaction::begin, true, "1"},
      {"deferred, dropped", &Transaction::begin, false, ""},
      {"immediate, committed", &Transaction::begin_immediate, true, "1"},
      {"immediate, dropped", &Transaction::begin_immediate, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs outside any transaction and so takes effect at once, clearing what the previous case
    // kept.
    ASSERT_TRUE(db_->execute("DELETE FROM t"));
    {
      auto transaction = c.begin(*db_);
      ASSERT_TRUE(transaction.has_value()) << transaction.error();
      ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)"));
      if (c.commit) {
        ASSERT_TRUE(transaction->commit());
      }
    }
    EXPECT_FALSE(in_transaction());
    EXPECT_EQ(values(*db_), c.kept);
  }
}

TEST_F(TransactionTest, CommitsOnceAndAMovedTransactionRollsBackOnce) {
  auto transaction = Transaction::begin(*db_);
  ASSERT_TRUE(transaction.has_value());
  ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)"));
  Transaction moved = std::move(*transaction);
  // Using the moved-from object is deliberate: it must refuse, and the transaction must stay open
  // for its new owner.
  auto from_moved_out = transaction->commit();
  ASSERT_FALSE(from_moved_out.has_value());
  EXPECT_EQ(from_moved_out.error(), "transaction already finished");
  ASSERT_TRUE(moved.commit());
  // The first commit marked the object finished, so the second is refused before SQLite is asked.
  auto twice = moved.commit();
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), "transaction already finished");
  EXPECT_EQ(values(*db_), "1");
}

// A caller that already holds a transaction keeps it; the nested read takes none of its own.
TEST_F(TransactionTest, BeginsUnlessOneIsOpen) {
  auto none_open = Transaction::begin_unless_open(*db_);
  ASSERT_TRUE(none_open.has_value());
  // The outer result tells whether the call worked, the inner optional whether it began a
  // transaction.
  EXPECT_TRUE(none_open->has_value());
  EXPECT_TRUE(in_transaction());
  {
    auto nested = Transaction::begin_unless_open(*db_);
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(nested->has_value());
  }
  EXPECT_TRUE(in_transaction()) << "the nested read must not end the outer transaction";
  // Destroys the transaction without a commit, which rolls it back.
  none_open->reset();
  EXPECT_FALSE(in_transaction());
}

// A second writer waits out the busy timeout and fails at once to take the write lock: a failed
// begin leaves no transaction open on its connection.
TEST_F(TransactionTest, AnImmediateBeginFailsCleanlyWhileAnotherWriterHoldsTheLock) {
  // The write lock is held per connection, so a rival needs a connection of its own.
  auto other = open(ConnectionKind::writing);
  // Without a wait the second begin fails at once and the test does not sit out the timeout.
  ASSERT_TRUE(other.execute("PRAGMA busy_timeout = 0"));
  auto holder = Transaction::begin_immediate(*db_);
  ASSERT_TRUE(holder.has_value());
  auto second = Transaction::begin_immediate(other);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "database is locked");
  // Non-zero means autocommit is on, so no transaction is open on this connection.
  EXPECT_NE(sqlite3_get_autocommit(other.handle()), 0);
}

TEST_F(TransactionTest, ASavepointUndoesOnlyWhatFollowedIt) {
  struct Case {
    const char* name;
    bool release;
    const char* kept;
  };
  // Row 1 is written before the savepoint and row 2 after it, so a release keeps "1,2" and a drop
  // keeps only "1".
  for (const auto& c : {Case{"released", true, "1,2"}, Case{"dropped", false, "1"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->execute("DELETE FROM t"));
    auto transaction = Transaction::begin(*db_);
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)"));
    {
      auto savepoint = Savepoint::begin(*db_);
      ASSERT_TRUE(savepoint.has_value()) << savepoint.error();
      ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (2)"));
      if (c.release) {
        ASSERT_TRUE(savepoint->release());
      }
    }
    EXPECT_TRUE(in_transaction()) << "a savepoint never ends the enclosing transaction";
    ASSERT_TRUE(transaction->commit());
    EXPECT_EQ(values(*db_), c.kept);
  }
}

// Once an error has ended the whole transaction, dropping the savepoint and the transaction must
// not fail or touch anything: SQLite already rolled both back.
TEST_F(TransactionTest, ASavepointOutlivingItsTransactionLeavesTheConnectionUsable) {
  {
    auto transaction = Transaction::begin(*db_);
    ASSERT_TRUE(transaction.has_value());
    auto savepoint = Savepoint::begin(*db_);
    ASSERT_TRUE(savepoint.has_value());
    ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (1)"));
    // An explicit ROLLBACK plays the part of the error: it ends the transaction behind the backs
    // of both objects and takes the savepoint with it, so the release below has nothing to find.
    ASSERT_TRUE(db_->execute("ROLLBACK"));
    auto released = savepoint->release();
    EXPECT_FALSE(released.has_value());
  }
  // By now both destructors have run, the savepoint's first as it was declared last.
  EXPECT_FALSE(in_transaction());
  // Commits by itself, as no transaction is open. The 1 went with the rollback, so only 3 is left.
  ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (3)"));
  EXPECT_EQ(values(*db_), "3");
}

}  // namespace
}  // namespace qb::catalog
