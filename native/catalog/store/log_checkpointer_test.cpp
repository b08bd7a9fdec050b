/*
 * Exercises the checkpointer against a real catalog file with a second, writing connection beside
 * it. Growth of the main file shows that a copy took place, since committed rows otherwise stay in
 * the log. The cases cover repeated requests, a writer in mid-transaction, destruction with a
 * request pending and a failed start.
 */
#include "catalog/store/log_checkpointer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

class LogCheckpointerTest : public ::testing::Test {
 protected:
  LogCheckpointerTest() {
    auto opened = CatalogConnection::open_file(file_, ConnectionKind::writing);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
    writer_.emplace(std::move(*opened));
    // Only the checkpointer copies the log here.
    for (const char* sql :
         {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0", "PRAGMA synchronous = OFF",
          "CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"}) {
      EXPECT_TRUE(writer_->execute(sql));
    }
  }

  // Commits `pages` pages' worth of rows.
  void write_pages(int pages) {
    // Outside a transaction each insert commits by itself. Two texts of 4000 bytes cannot share a
    // page of 4096, so each row adds about one page.
    for (int i = 0; i < pages; ++i) {
      ASSERT_TRUE(writer_->execute("INSERT INTO t (text) VALUES ('" + std::string(4000, 'x') + "')"));
    }
  }

  std::uintmax_t catalog_bytes() const { return std::filesystem::file_size(file_); }

  // Members are destroyed in reverse order: the writer closes its connection before the directory
  // object goes.
  qb::testing::TempDir dir_{"checkpointer"};
  std::filesystem::path file_ = dir_.path() / "library.db";
  std::optional<CatalogConnection> writer_;
};

TEST_F(LogCheckpointerTest, CopiesTheLogIntoTheCatalogWhenAskedAndAgainForWhatFollows) {
  auto checkpointer = LogCheckpointer::start(file_);
  ASSERT_TRUE(checkpointer.has_value()) << checkpointer.error();
  write_pages(200);
  // 200 rows would need at least 819,200 bytes; a file below 409,600 cannot hold them yet.
  EXPECT_LT(catalog_bytes(), 100u * 4096) << "the rows are only in the log";
  (*checkpointer)->request();
  (*checkpointer)->wait_idle();
  const auto after_first = catalog_bytes();
  EXPECT_GE(after_first, 200u * 4096);

  write_pages(200);
  // With automatic checkpoints off, the new commits leave the main file's size alone until the
  // next request.
  EXPECT_EQ(catalog_bytes(), after_first);
  (*checkpointer)->request();
  (*checkpointer)->wait_idle();
  EXPECT_GE(catalog_bytes(), 400u * 4096);
}

// The writer's open transaction keeps its snapshot: frames it still reads are not copied, and the
// writer goes on undisturbed.
TEST_F(LogCheckpointerTest, NeverWaitsForNorBlocksAWriterInItsTransaction) {
  auto checkpointer = LogCheckpointer::start(file_);
  ASSERT_TRUE(checkpointer.has_value()) << checkpointer.error();
  write_pages(100);
  ASSERT_TRUE(writer_->execute("BEGIN"));
  // The insert makes the transaction a writing one, so the copy runs while the writer holds its
  // lock.
  ASSERT_TRUE(writer_->execute("INSERT INTO t (text) VALUES ('inside')"));
  (*checkpointer)->request();
  (*checkpointer)->wait_idle();
  write_pages(50);
  ASSERT_TRUE(writer_->execute("COMMIT"));
  auto count = writer_->prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count && count->step().value_or(false));
  // 100 rows before the transaction, 1 at its start and 50 after the copy make 151.
  EXPECT_EQ(count->column_int64(0), 151);
}

// A stop does not cancel a request already made: the thread's wait still returns true for it, one
// copy runs, and the next wait returns false and ends the thread. The destructor joins it in each
// round.
TEST_F(LogCheckpointerTest, DroppingItWithACopyAskedForEnds) {
  write_pages(50);
  for (int round = 0; round < 3; ++round) {
    auto checkpointer = LogCheckpointer::start(file_);
    ASSERT_TRUE(checkpointer.has_value()) << checkpointer.error();
    (*checkpointer)->request();
  }
  EXPECT_TRUE(writer_->execute("INSERT INTO t (text) VALUES ('after')"));
}

TEST_F(LogCheckpointerTest, AMissingCatalogFolderIsAnError) {
  // Opening the file fails, so start returns the error before any thread exists.
  EXPECT_FALSE(LogCheckpointer::start(dir_.path() / "missing" / "library.db").has_value());
}

}  // namespace
}  // namespace qb::catalog
