/*
 * Exercises the reconciliation, the two catalog reads and the subfolder search on real files and a
 * real catalog in a temporary folder. Files, downloadables and records are put in place by
 * separate helpers, so a test can make the disk and the tables disagree as it needs. The helpers
 * that touch the catalog use short-lived connections of their own, and the code under test opens
 * the catalog itself. Results are compared both in the answer and in the table read back
 * afterwards.
 */
#include "sync/reconcile_synced_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "catalog/testing/test_support.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

class ReconcileTest : public ::testing::Test {
 protected:
  ReconcileTest() {
    // The layer takes the sending end; the receiving end is kept so that a test can see whether a
    // run published changes.
    auto [sender, receiver] = catalog::make_change_channel();
    layer_ = std::make_unique<catalog::ReactiveLayer>(std::move(sender));
    receiver_ = std::make_unique<catalog::ChangeReceiver>(std::move(receiver));
  }

  catalog::CatalogConnection open() {
    auto connection = catalog::open_catalog(sync(), *layer_);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
    // connection.
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
  }

  // The pack and file_name columns stay empty because the reconciliation takes both from the
  // payload. The payload is stored unchecked, which lets a test insert text that is not JSON.
  void add_downloadable(const std::string& object_id, const std::string& producer,
                        const std::string& payload) {
    auto connection = open();
    auto insert = connection.prepare(
        "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
        "VALUES (?1, ?2, '', '', 0, ?3)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, object_id));
    ASSERT_TRUE(insert->bind(2, producer));
    ASSERT_TRUE(insert->bind(3, payload));
    ASSERT_TRUE(insert->run());
  }

  // Does not look at the disk, so a path that was never created stands for a file that has gone.
  // The producer "P" and the size 1 are fixed.
  void record(const std::string& object_id, const std::string& file_name, const std::filesystem::path& path) {
    auto connection = open();
    ASSERT_TRUE(catalog::upsert_synced_file(connection, object_id, "P", file_name, path.string(), 1));
  }

  std::filesystem::path put(const std::filesystem::path& relative, std::size_t size = 3) {
    auto path = sync() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the full size is on disk before
    // anything looks.
    std::ofstream(path) << std::string(size, 'z');
    return path;
  }

  std::vector<catalog::SyncedFileRecord> table() {
    auto connection = open();
    return catalog::read_synced_file_records(connection).value();
  }

  const std::filesystem::path& sync() const { return dir_.path(); }

  // Declared first and therefore destroyed last, after the layer and the receiver.
  qb::testing::TempDir dir_;
  std::unique_ptr<catalog::ReactiveLayer> layer_;
  std::unique_ptr<catalog::ChangeReceiver> receiver_;
};

// Gives "1/kept.zip" for object 1; paths and sizes are left out and need checks of their own.
std::vector<std::string> keys(const std::vector<catalog::SyncedFileRecord>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.object_id + "/" + r.file_name);
  return out;
}

TEST_F(ReconcileTest, RecordsFilesFoundOnDiskAndDropsRecordsWhoseFileHasGone) {
  const auto kept = put("P/Pack A/kept.zip");
  add_downloadable("1", "P", R"({"fileName":"kept.zip","pack":"Pack A"})");
  record("1", "kept.zip", kept);
  add_downloadable("2", "P", R"({"fileName":"gone.zip","pack":"Pack A"})");
  // Recorded but never created, so this record must be dropped.
  record("2", "gone.zip", sync() / "P" / "Pack A" / "gone.zip");

  // The sizes 11, 7 and 5 differ, so a record that measured the wrong file would show.
  put("P/Pack A/expected.zip", 11);
  add_downloadable("3", "P", R"({"fileName":"expected.zip","pack":"Pack A"})");
  // The payload says Pack A but the file lies in Pack B, so only the search through the producer's
  // subfolders finds it.
  const auto moved = put("P/Pack B/moved.zip", 7);
  add_downloadable("4", "P", R"({"fileName":"moved.zip","pack":"Pack A"})");
  // Pack X does not exist, and the file lies two levels below the producer, deeper than the search
  // goes.
  put("P/Pack A/deeper/deep.zip");
  add_downloadable("5", "P", R"({"fileName":"deep.zip","pack":"Pack X"})");
  // The file belongs to Q's folder while the downloadable names P, so it must not be matched.
  put("Q/Pack A/other.zip");
  add_downloadable("6", "P", R"({"fileName":"other.zip","pack":"Pack A"})");
  put("P/Unknown Pack/download.zip", 5);
  // No file name and a pack that is not text: both fallbacks apply and lead to P/Unknown
  // Pack/download.zip.
  add_downloadable("7", "P", R"({"pack":42})");
  add_downloadable("8", "P", R"(["not", "an", "object"])");
  // A link to a folder elsewhere is no pack folder of the producer.
  put("Elsewhere/linked.zip");
  std::filesystem::create_directory_symlink(sync() / "Elsewhere", sync() / "P" / "Linked");
  add_downloadable("9", "P", R"({"fileName":"linked.zip","pack":"Pack A"})");

  auto answer = reconcile_synced_files(sync(), sync().string(), *layer_);
  ASSERT_TRUE(answer) << answer.error();
  // The kept record 1 leads, followed by the new ones in catalog order.
  EXPECT_EQ(keys(*answer),
            (std::vector<std::string>{"1/kept.zip", "3/expected.zip", "4/moved.zip", "7/download.zip"}));
  EXPECT_EQ((*answer)[1].path, (sync() / "P" / "Pack A" / "expected.zip").string());
  EXPECT_EQ((*answer)[1].size, 11);
  EXPECT_EQ((*answer)[2].path, moved.string());
  EXPECT_EQ((*answer)[2].size, 7);
  EXPECT_EQ((*answer)[3].size, 5);

  auto stored = keys(table());
  // Sorted because the check is about which rows are stored, not their order.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored,
            (std::vector<std::string>{"1/kept.zip", "3/expected.zip", "4/moved.zip", "7/download.zip"}));

  // Nothing changed on disk: a second run answers the table and writes nothing.
  catalog::testing::drain(*receiver_);
  auto again = reconcile_synced_files(sync(), sync().string(), *layer_);
  ASSERT_TRUE(again);
  EXPECT_EQ(keys(*again).size(), 4u);
  EXPECT_TRUE(catalog::testing::batches_of(catalog::testing::drain(*receiver_)).empty());
}

// Object 1's file is found before object 2's payload fails, yet no record 1 appears because finds
// are written only after the whole scan. Record 3 is stale but stays, since the cleanup is not
// reached.
TEST_F(ReconcileTest, APayloadThatIsNotJsonFailsBeforeAnythingIsWritten) {
  put("P/Pack A/a.zip");
  add_downloadable("1", "P", R"({"fileName":"a.zip","pack":"Pack A"})");
  add_downloadable("2", "P", "{not json");
  record("3", "gone.zip", sync() / "gone.zip");
  EXPECT_FALSE(reconcile_synced_files(sync(), sync().string(), *layer_));
  EXPECT_EQ(keys(table()), std::vector<std::string>{"3/gone.zip"});
}

TEST_F(ReconcileTest, ASyncFolderWithoutACatalogGetsOneAndAnEmptyAnswer) {
  auto answer = reconcile_synced_files(sync(), sync().string(), *layer_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->empty());
  EXPECT_TRUE(std::filesystem::exists(catalog::catalog_file_path(sync())));
}

TEST_F(ReconcileTest, ReadsAnswerNothingWithoutACatalogAndTheReportsTime) {
  EXPECT_EQ(read_synced_files(sync()).value().size(), 0u);
  EXPECT_EQ(read_sync_report(sync()).value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(catalog::catalog_file_path(sync()))) << "reads create nothing";

  // This creates the catalog, so the reads below meet one that has a record but no report. The
  // file itself does not exist: reading does not consult the disk.
  record("1", "a.zip", sync() / "a.zip");
  EXPECT_EQ(keys(read_synced_files(sync()).value()), std::vector<std::string>{"1/a.zip"});
  EXPECT_EQ(read_sync_report(sync()).value(), std::nullopt);

  struct Case {
    std::string document;
    std::optional<std::string> generated_at;  // none: "invalid_sync_report"
  } cases[] = {
      {R"({"completed":0,"generatedAt":"2026-01-02T03:04:05.678Z","status":"running"})",
       "2026-01-02T03:04:05.678Z"},
      {R"({"generatedAt":"2026-02-01T00:00:00.000Z","status":"completed"})", "2026-02-01T00:00:00.000Z"},
      {R"({"generatedAt":12})", std::nullopt},
      {R"({"status":"completed"})", std::nullopt},
      {R"(["generatedAt"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto connection = open();
    // The key is spelled out here while the read uses its constant, so the test fails if the two
    // part.
    ASSERT_TRUE(catalog::write_kv_document(connection, "sync_report", Json::parse(c.document)));
    auto report = read_sync_report(sync());
    if (c.generated_at) {
      // The first test is for success, the second for a report being there.
      ASSERT_TRUE(report && *report);
      EXPECT_EQ((*report)->generated_at, *c.generated_at);
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error(), "invalid_sync_report");
    }
  }
}

// Root reads every folder whatever its mode, so the reconciliation runs in a child without
// privileges, which owns the sync folder and its catalog.
TEST_F(ReconcileTest, AFolderThatCannotBeReadKeepsTheRecordsOfItsFiles) {
  const auto hidden = put("Locked/Pack/hidden.zip");
  add_downloadable("1", "Locked", R"({"fileName":"hidden.zip","pack":"Pack"})");
  record("1", "hidden.zip", hidden);
  add_downloadable("2", "P", R"({"fileName":"gone.zip","pack":"Pack"})");
  record("2", "gone.zip", sync() / "P" / "Pack" / "gone.zip");
  if (::geteuid() == 0) {
    // Changes a link itself and not its target. The walk does not yield the sync folder, which is
    // why that is changed separately below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sync()))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(sync().c_str(), 65534, 65534), 0);
  }
  // Comes after the walk above. Without search permission a lookup inside fails as forbidden, not
  // as missing.
  ASSERT_EQ(::chmod((sync() / "Locked").c_str(), 0), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group must go first, because a process that has given up root may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The child leaves through _exit, so the fixture's destructors and the rest of the test run
    // only in the parent.
    auto answer = reconcile_synced_files(sync(), sync().string(), *layer_);
    ::_exit(answer ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((sync() / "Locked").c_str(), 0755);
  // The folder's mode is restored before this check, which could otherwise leave the test with the
  // folder still locked.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(keys(table()), std::vector<std::string>{"1/hidden.zip"})
      << "a file that cannot be looked up is not known to be gone; one that is not there is";
}

TEST(FindFileInSubdirs, LooksOnlyInDirectSubfolders) {
  qb::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "A" / "deeper");
  std::filesystem::create_directories(dir.path() / "B");
  std::ofstream(dir.path() / "A" / "deeper" / "f.zip") << "x";
  // One copy directly in the folder and one two levels down: neither may count.
  std::ofstream(dir.path() / "f.zip") << "x";
  EXPECT_EQ(find_file_in_subdirs(dir.path(), "f.zip"), std::nullopt);
  std::ofstream(dir.path() / "B" / "f.zip") << "x";
  EXPECT_EQ(find_file_in_subdirs(dir.path(), "f.zip"), dir.path() / "B" / "f.zip");
  // A missing folder gives no result and does not throw.
  EXPECT_EQ(find_file_in_subdirs(dir.path() / "missing", "f.zip"), std::nullopt);
}

}  // namespace
}  // namespace qb::sync
