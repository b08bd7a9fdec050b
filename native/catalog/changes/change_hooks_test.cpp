#include "catalog/changes/change_hooks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "catalog/catalog_database.hpp"
#include "catalog/store/transaction.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "catalog/testing/test_support.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

using qb::testing::TempDir;
using testing::batches_of;
using testing::drain;

class ChangeHooksTest : public testing::CatalogTest {
 protected:
  // Leftovers of the opening would otherwise turn up in the first drain of each test and upset its
  // batch counts.
  ChangeHooksTest() { drain(receiver()); }  // the version row written by the first open
};

TEST_F(ChangeHooksTest, FirstOpenAnnouncesItsVersionRow) {
  TempDir other;
  // The second catalog shares the fixture's layer, so its batches arrive at the same receiver;
  // `db_path` tells them apart.
  auto opened = open_catalog(other.path(), layer_);
  ASSERT_TRUE(opened.has_value());
  // The search tables' own bookkeeping rows come first, one statement each; the version row last.
  auto batches = batches_of(drain(receiver()));
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back().changes, (ChangedRows{{"schema_version", {1}}}));
  for (const auto& batch : batches) EXPECT_EQ(batch.db_path, other.path() / ".qb" / "library.db");
}

TEST_F(ChangeHooksTest, CommitSendsOneBatchWithExactlyTheTouchedRows) {
  auto transaction = Transaction::begin(db());
  ASSERT_TRUE(transaction.has_value());
  // Row 7 is inserted and then updated, row 8 inserted and then deleted. A rowid is gathered once
  // however often it is touched, and 8 stays in the batch although no such row exists at the
  // commit. `ordinal` serves as the rowid of `downloadables`; the run has a text key, so its rowid
  // is 1 as the first row of its table.
  ASSERT_TRUE(db().execute(
      "INSERT INTO downloadables (ordinal, object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES (7, 'a', 'P', 'k', 'f', 1, '{}'), (8, 'a', 'P', 'k', 'g', 1, '{}');"
      "UPDATE downloadables SET pack = 'j' WHERE ordinal = 7;"
      "INSERT INTO runs (run_id, kind, status) VALUES ('r', 'sync', 'done');"
      "DELETE FROM downloadables WHERE ordinal = 8;"));
  EXPECT_TRUE(drain(receiver()).empty()) << "nothing is sent before the commit";
  ASSERT_TRUE(transaction->commit());

  auto batches = batches_of(drain(receiver()));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].db_path, dir_.path() / ".qb" / "library.db");
  EXPECT_EQ(batches[0].changes, (ChangedRows{{"downloadables", {7, 8}}, {"runs", {1}}}));
}

TEST_F(ChangeHooksTest, RollbackSendsNothingAndForgetsItsRows) {
  {
    // Leaving this scope without a commit rolls the transaction back.
    auto transaction = Transaction::begin(db());
    ASSERT_TRUE(transaction.has_value());
    ASSERT_TRUE(db().execute("INSERT INTO objects (object_id, payload) VALUES ('gone', '{}')"));
  }
  EXPECT_TRUE(drain(receiver()).empty());

  // A later commit shows that the rolled-back row was dropped and not merely held over: a leftover
  // would appear in this batch as an `objects` entry.
  ASSERT_TRUE(db().execute("INSERT INTO kv_documents (key, payload) VALUES ('k', '{}')"));
  auto batches = batches_of(drain(receiver()));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].changes, (ChangedRows{{"kv_documents", {1}}}));
}

TEST_F(ChangeHooksTest, EachStatementOutsideATransactionIsItsOwnBatch) {
  // Without an open transaction SQLite commits after each statement, so the callbacks run twice
  // and the two rows must not be merged.
  ASSERT_TRUE(db().execute("INSERT INTO objects (object_id, payload) VALUES ('1', '{}')"));
  ASSERT_TRUE(db().execute("INSERT INTO objects (object_id, payload) VALUES ('2', '{}')"));
  EXPECT_EQ(batches_of(drain(receiver())).size(), 2u);
}

TEST_F(ChangeHooksTest, CommitThatChangedNoRowSendsNothing) {
  auto transaction = Transaction::begin(db());
  ASSERT_TRUE(transaction.has_value());
  // No row matches, so the update callback never runs and the commit finds nothing gathered. It
  // must then stay silent instead of sending an empty batch.
  ASSERT_TRUE(db().execute("UPDATE objects SET payload = '{}' WHERE object_id = 'none'"));
  ASSERT_TRUE(transaction->commit());
  EXPECT_TRUE(drain(receiver()).empty());
}

TEST_F(ChangeHooksTest, CommitProceedsWhenTheForwarderIsGone) {
  // Assigning a new receiver destroys the old one, so the next send has nobody to take it. That
  // failure must not reach SQLite, where a commit callback that reports failure turns the commit
  // into a rollback.
  channel_.second = ChangeReceiver();  // the receiving end ends
  ASSERT_TRUE(db().execute("INSERT INTO objects (object_id, payload) VALUES ('1', '{}')"));
  // Counted through a second connection, which proves the row committed and not just visible to
  // its own writer.
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  auto count = (*reader)->prepare("SELECT count(*) FROM objects");
  ASSERT_TRUE(count.has_value() && count->step().value_or(false));
  EXPECT_EQ(count->column_int64(0), 1);
}

TEST_F(ChangeHooksTest, ReadOnlyConnectionsAreNotCaptured) {
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  ASSERT_TRUE((*reader)->execute("SELECT * FROM objects"));
  EXPECT_TRUE(drain(receiver()).empty());
}

// The forwarder looks rows up as soon as a batch arrives: a batch must never arrive before its
// commit is visible to other connections.
TEST_F(ChangeHooksTest, BatchArrivesOnlyOnceItsCommitIsVisible) {
  constexpr int kCommits = 40;
  // From here to the join only this thread uses `db()`; the main thread reads through its own
  // connection, so each look-up can race with the commits.
  std::thread writer([&] {
    for (int i = 1; i <= kCommits; ++i) {
      // Each insert runs outside a transaction, so one step is one commit and one batch: 40
      // inserts give the 40 messages the loop below waits for. The rowid is set explicitly so that
      // the batch names the row to look up.
      auto insert = db().prepare("INSERT INTO objects (rowid, object_id, payload) VALUES (?1, ?2, '{}')");
      ASSERT_TRUE(insert.has_value());
      ASSERT_TRUE(insert->bind(1, std::int64_t{i}));
      ASSERT_TRUE(insert->bind(2, std::to_string(i)));
      ASSERT_TRUE(insert->step().has_value());
    }
  });
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader.has_value() && reader->has_value());
  for (int received = 0; received < kCommits; ++received) {
    // A safety limit only, so that a writer failure cannot hang the test.
    auto received_message =
        receiver().receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!received_message.message) {
      // Joined before the fatal failure returns from the test, since destroying a thread that is
      // still joinable ends the process.
      writer.join();
      FAIL() << "no batch for commit " << received + 1;
    }
    const auto& batch = std::get<ChangeBatch>(*received_message.message);
    // A batch holds one row here, so the first rowid is the whole set.
    const std::int64_t rowid = *batch.changes.at("objects").begin();
    // Prepared anew for each batch: a statement still in the middle of reading would keep its old
    // snapshot and miss later commits.
    auto select = (*reader)->prepare("SELECT count(*) FROM objects WHERE rowid = ?1");
    ASSERT_TRUE(select.has_value());
    ASSERT_TRUE(select->bind(1, rowid));
    ASSERT_TRUE(select->step().value_or(false));
    EXPECT_EQ(select->column_int64(0), 1) << "row " << rowid << " announced before it was committed";
  }
  writer.join();
}

// Taking over SQLite's automatic checkpoint must keep the write-ahead log from growing forever.
TEST_F(ChangeHooksTest, WriteAheadLogIsStillCheckpointed) {
  // Skips the disk syncs, which would dominate thousands of small commits; the number of frames
  // written stays the same.
  ASSERT_TRUE(db().execute("PRAGMA synchronous = OFF"));
  // Each commit appends at least one frame, so the loop writes at least three times the threshold
  // and must pass it repeatedly.
  for (int i = 0; i < 3 * kAutoCheckpointFrames; ++i) {
    ASSERT_TRUE(db().execute("INSERT INTO runs (run_id, kind, status) VALUES ('r" + std::to_string(i) +
                             "', 'sync', 'done')"));
  }
  auto checkpoint = db().prepare("PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(checkpoint.has_value());
  ASSERT_TRUE(checkpoint->step().value_or(false));
  EXPECT_LT(checkpoint->column_int64(1), kAutoCheckpointFrames + 100) << "frames in the log";
}

// The threshold that a writer sets on the connection it was handed (moved out of the opener, as
// every connection is) is the one its commits obey: the log of many small commits is
// checkpointed at the default and left to grow under a raised threshold.
TEST_F(ChangeHooksTest, CommitsCheckpointAtTheThresholdSetOnTheOpenedConnection) {
  struct Case {
    const char* why;
    int threshold;
    bool log_checkpointed;
  };
  // The same number of commits runs in both cases. It passes the default threshold several times
  // but stays below one a hundred times as high.
  const Case cases[] = {
      {"the default threshold", kAutoCheckpointFrames, true},
      {"a raised threshold", 100 * kAutoCheckpointFrames, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir folder;
    auto opened = open_catalog(folder.path(), layer_);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // The callbacks were installed while the catalog was opened, before this move. A threshold set
    // afterwards reaches them only if they use state that survives the move, not the address of
    // the old object.
    CatalogConnection connection = std::move(*opened);
    ASSERT_TRUE(connection.execute("PRAGMA synchronous = OFF"));
    connection.set_checkpoint_frames(c.threshold);
    for (int i = 0; i < 3 * kAutoCheckpointFrames; ++i) {
      ASSERT_TRUE(connection.execute("INSERT INTO runs (run_id, kind, status) VALUES ('r" +
                                     std::to_string(i) + "', 'sync', 'done')"));
    }
    auto checkpoint = connection.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(checkpoint.has_value());
    ASSERT_TRUE(checkpoint->step().value_or(false));
    const std::int64_t frames_in_log = checkpoint->column_int64(1);
    if (c.log_checkpointed) {
      EXPECT_LT(frames_in_log, kAutoCheckpointFrames + 100);
    } else {
      // With at least one frame per commit, a log that never started over holds no fewer frames
      // than there were commits.
      EXPECT_GE(frames_in_log, 3 * kAutoCheckpointFrames);
    }
  }
}

// A catalog file system that refuses WAL still announces every commit, from the commit callback.
TEST(ChangeHooksWithoutWal, CommitsAreAnnouncedFromTheCommitCallback) {
  TempDir dir;
  auto [sender, receiver] = make_change_channel();
  ReactiveLayer layer(sender);
  // Opened directly and never passed to `announce_changes_after_commit`, so the commit callback is
  // the one that sends.
  auto connection = CatalogConnection::open_file(dir.path() / "plain.db", ConnectionKind::writing);
  ASSERT_TRUE(connection.has_value());
  register_change_hooks(layer, *connection, connection->path());
  // Two statements and two commits, but one batch: SQLite does not report changes to its own
  // schema table to the update callback, so creating the table gathers nothing.
  ASSERT_TRUE(connection->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
  auto batches = batches_of(drain(receiver));
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].changes, (ChangedRows{{"t", {1}}}));
}

}  // namespace
}  // namespace qb::catalog
