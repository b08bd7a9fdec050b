/*
 * Tests the recorder against a catalog on disk. The timing test passes its own times and never
 * sleeps; the next drives batches to the end as a run's loop does; the last holds a listing back
 * to show that closing waits for it. Archives go through in_place(), which stores the downloadable
 * whose contents the tests then read.
 */
#include "sync/sync_recorder.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalog/store/kv_document_store.hpp"
#include "sync/archive_listing.hpp"
#include "sync/sync_catalog_fixture.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::sync {
namespace {

using namespace std::chrono_literals;
using zip::testing::file;
using zip::testing::zip_bytes;
using Clock = SyncRecorder::Clock;

class SyncRecorderTest : public testing::SyncCatalogFixture {
 protected:
  // A file of object `id` in place on disk, with its downloadable stored.
  DownloadedFile in_place(const std::string& id, const std::string& name, const std::string& bytes) {
    add_downloadable(testing::entry(id, name, {{"scheme", "archive_name"}}));
    const auto path = put("Maker/Pack " + id + "/" + name, bytes);
    return {id, "Maker", name, path.string(), static_cast<std::int64_t>(bytes.size())};
  }

  // Compact text of the payload's `kind.contents`, so a plain string comes back with its quotes.
  // The object must have been stored first, as the payload is dereferenced unchecked.
  std::string contents_of(const std::string& id, const std::string& name) {
    return to_compact(Json::parse(*payload_of(id, name))["kind"]["contents"]);
  }

  // Commits as a run does, whenever a batch is due, until nothing waits any more.
  static int drive_until_idle(SyncRecorder& recorder, const SyncRecorder::Also& also) {
    int commits = 0;
    // due_at() gives a time while any listing runs, so the loop cannot end before the last one has
    // been delivered and committed.
    while (const auto at = recorder.due_at()) {
      std::this_thread::sleep_until(*at);
      // A wake meant for a running listing may find nothing to commit yet; the next due_at() gives
      // a new time.
      if (!recorder.due()) continue;
      EXPECT_TRUE(recorder.commit(also));
      ++commits;
    }
    return commits;
  }

  // A fixture member, so it outlives the recorders and task limits local to the test bodies.
  Runtime runtime_{2};
};

TEST_F(SyncRecorderTest, ABatchIsDueWhenFullOrWhenItsOldestEntryHasWaitedLongEnough) {
  // `later` is counted from the oldest entry: one file is not due at 99 ms and is due at 100. At 0
  // ms, 255 files are not due and 256 are. With nothing waiting, even an hour makes no batch due.
  struct Case {
    const char* name;
    std::size_t files;
    bool failure;  // a change only the report shows
    Clock::duration later;
    bool due;
  } cases[] = {
      {"nothing waits", 0, false, 1h, false},
      {"one file, not yet", 1, false, kRecordBatchInterval - 1ms, false},
      {"one file, its interval passed", 1, false, kRecordBatchInterval, true},
      {"a failure alone", 0, true, kRecordBatchInterval, true},
      {"one short of a full batch", kRecordBatchFiles - 1, false, 0ms, false},
      {"a full batch", kRecordBatchFiles, false, 0ms, true},
  };
  auto connection = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncRecorder recorder(connection, sync().string(), nullptr);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < c.files; ++i) {
      // Times alternate between start and start + 1 ms. The first file has the earlier one, so a
      // deadline moved by later files would show as 101 ms. The path need not exist: add() does
      // not open a file that is no ".zip".
      recorder.add({std::to_string(i), "Maker", "m.stl", "/nowhere/m.stl", 1}, start + 1ms * (i % 2));
    }
    if (c.failure) recorder.mark_changed(start);
    EXPECT_EQ(recorder.due(start + c.later), c.due);
    // due_at() has a value as soon as something waits, even where due() is still false.
    EXPECT_EQ(recorder.due_at().has_value(), c.files > 0 || c.failure);
    if (recorder.due_at()) {
      EXPECT_EQ(*recorder.due_at(), start + kRecordBatchInterval) << "timed from the oldest entry";
    }
  }
}

TEST_F(SyncRecorderTest, RecordsFilesTheirListingsAndTheReportInTheSameCommits) {
  const auto model = in_place("1", "m.stl", "solid");
  const auto pack = in_place("2", "pack.zip", zip_bytes({file("a/b.stl", "xyz")}));
  const auto broken = in_place("3", "broken.zip", "not a zip");
  auto connection = open();
  int reports = 0;
  const SyncRecorder::Also report = [&](const catalog::CatalogConnection& batch) {
    ++reports;
    return catalog::write_kv_document(batch, "sync_report", Json{{"n", reports}});
  };
  {
    // Scoped so that the recorder is closed before the catalog is checked.
    SyncRecorder recorder(connection, sync().string(), TaskLimit::make(runtime_, kArchiveListingLimit));
    for (const auto& f : {model, pack, broken}) recorder.add(f);
    EXPECT_TRUE(synced().empty()) << "nothing is written before the batch is due";
    const int commits = drive_until_idle(recorder, report);
    EXPECT_GE(commits, 1);
    EXPECT_LE(commits, 3) << "one for the files, at most two more for listings that ended later";
    // `also` runs once in each commit, whether the batch brought files or only listings.
    EXPECT_EQ(reports, commits);
    // The unreadable archive counts as well: its file is recorded though its listing fails.
    EXPECT_EQ(recorder.recorded(), 3u);
  }
  const auto records = synced();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.file_name);
    EXPECT_EQ(r.size, static_cast<std::int64_t>(std::filesystem::file_size(r.path)));
  }
  EXPECT_EQ(contents_of("2", "pack.zip"), R"({"files":[{"path":"a/b.stl","size":3}],"status":"available"})");
  EXPECT_EQ(contents_of("3", "broken.zip"), R"("unavailable")");
  // Each report replaces the one before, so the stored number is that of the last commit.
  EXPECT_EQ(to_compact(*catalog::read_kv_document(connection, "sync_report")),
            R"({"n":)" + std::to_string(reports) + "}");
}

TEST_F(SyncRecorderTest, ClosingWaitsForTheListingsStillRunningAndStoresThem) {
  // The run holds its sync folder until it ends, so its listings must be stored by then.
  const auto pack = in_place("2", "pack.zip", zip_bytes({file("late.stl", "1234")}));
  // One permit, taken by a job that waits for the test: the listing queues behind it.
  auto listings = TaskLimit::make(runtime_, 1);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  listings->submit([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
  });
  auto connection = open();
  SyncRecorder recorder(connection, sync().string(), listings);
  recorder.add(pack);
  // An empty `also` adds no write. The listing is still queued, so this commit takes the file
  // alone and the contents stay "unavailable".
  ASSERT_TRUE(recorder.commit({}));
  EXPECT_EQ(contents_of("2", "pack.zip"), R"("unavailable")");
  // On a thread of its own, because close() blocks until this thread releases the permit. The
  // result is the same whichever comes first.
  std::thread closing([&] { recorder.close(); });
  {
    // Set under the mutex, so the job cannot miss the change between checking the flag and
    // starting to wait.
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  closing.join();
  EXPECT_EQ(contents_of("2", "pack.zip"), R"({"files":[{"path":"late.stl","size":4}],"status":"available"})");
  // This record came from the commit above; close() added only the listing.
  EXPECT_EQ(synced().size(), 1u);
}

}  // namespace
}  // namespace qb::sync
