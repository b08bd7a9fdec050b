/*
 * Exercises the zip name check, the job limiter and both ways of listing archives. The fixture
 * puts each archive on disk and into the catalog, runs a listing, then reads back the stored
 * contents and the warnings caught from the log. The back-fill returns when its listings are done,
 * so its results are checked at once. The enrichment returns earlier, so its test polls until the
 * results show up or the tries run out.
 */
#include "sync/archive_listing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "sync/sync_catalog_fixture.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::sync {
namespace {

using zip::testing::file;
using zip::testing::zip_bytes;

TEST(HasZipExtension, CaseIgnoredOnlyTheLastExtensionCounts) {
  // A dot that starts the last component makes no extension, so "/s/.zip" is refused;
  // "/s/x.zip/pack" is refused because only "pack" counts.
  const std::pair<const char*, bool> cases[] = {
      {"/s/P/K/pack.zip", true}, {"/s/P/K/pack.ZIP", true}, {"pack.Zip", true},
      {"/s/a.b.zip", true},      {"/s/pack.zipx", false},   {"/s/pack.7z", false},
      {"/s/.zip", false},        {"/s/zip", false},         {"/s/x.zip/pack", false},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(has_zip_extension(path), expected);
  }
}

TEST(TaskLimit, RunsEveryJobWithAtMostItsPermitsAtOnce) {
  Runtime runtime(2);
  auto limit = TaskLimit::make(runtime, 4);
  std::atomic<int> running = 0, most = 0, done = 0;
  for (int i = 0; i < 20; ++i) {
    limit->submit([&] {
      const int now = ++running;
      int seen = most.load();
      // A failed exchange reloads `seen`, so the loop ends once another job has stored a maximum
      // at least as high. With `now` 3 and `seen` 2, a rival's 4 makes the exchange fail, `seen`
      // becomes 4 and nothing is overwritten.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Holding the permit for a moment lets jobs overlap; otherwise each could end before the
      // next starts, and the lower bound of 2 would fail.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      // Raised last, so when `done` reads 20 every job has already updated `most`.
      ++done;
    });
  }
  for (int i = 0; i < 5000 && done < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done, 20);
  EXPECT_LE(most, 4);
  EXPECT_GE(most, 2) << "jobs do run side by side";
}

class ArchiveListing : public testing::SyncCatalogFixture {
 protected:
  ArchiveListing() {
    // Messages may come from the runtime's tasks while the test reads, so the list is guarded by
    // the mutex.
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(mutex_);
      if (level == log::Level::warn) warnings_.emplace_back(message);
    });
  }
  // The sink captures `this`, so it is removed before the members it writes to are destroyed.
  ~ArchiveListing() override { log::set_sink(nullptr); }

  // A synced archive of object `id` on disk with `bytes`.
  std::string synced_archive(const std::string& id, const std::string& name, const std::string& bytes) {
    add_downloadable(testing::entry(id, name, {{"scheme", "archive_name"}}));
    const auto path = put("Maker/Pack " + id + "/" + name, bytes);
    auto connection = open();
    EXPECT_TRUE(catalog::upsert_synced_file(connection, id, "Maker", name, path.string(), 1));
    return path.string();
  }

  std::string contents_of(const std::string& id, const std::string& name) {
    // The compact text lets a test compare the whole value, key order included.
    return to_compact(Json::parse(*payload_of(id, name))["kind"]["contents"]);
  }

  std::vector<std::string> warnings() {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

  Runtime runtime_{4};

 private:
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

TEST_F(ArchiveListing, BackfillListsEverySyncedArchiveAndLogsTheBadOne) {
  // Six good archives exceed the limit of four, so some listings have to wait for a permit.
  for (int i = 0; i < 6; ++i) {
    synced_archive(std::to_string(i), "pack.zip", zip_bytes({file("m" + std::to_string(i) + ".stl", "abc")}));
  }
  const auto bad = synced_archive("bad", "pack.zip", "not a zip");
  synced_archive("7z", "pack.7z", "whatever");

  backfill_enrichment_task(runtime_, sync().string(), layer());

  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(contents_of(std::to_string(i), "pack.zip"),
              R"({"files":[{"path":"m)" + std::to_string(i) + R"(.stl","size":3}],"status":"available"})");
  }
  // The failed archive and the one passed over by its extension read the same in the catalog; only
  // the log tells them apart.
  EXPECT_EQ(contents_of("bad", "pack.zip"), R"("unavailable")");
  EXPECT_EQ(contents_of("7z", "pack.7z"), R"("unavailable")");
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "[backfill] failed to read zip " + bad + ": zip: Not a zip archive");
}

TEST_F(ArchiveListing, BackfillWithoutCatalogEndsSilently) {
  backfill_enrichment_task(runtime_, (sync() / "elsewhere").string(), layer());
  EXPECT_TRUE(warnings().empty());
  EXPECT_FALSE(std::filesystem::exists(sync() / "elsewhere"));
}

TEST_F(ArchiveListing, EnrichmentListsZipNamesAndLogsWithItsOwnTag) {
  const auto good = synced_archive("1", "pack.ZIP", zip_bytes({file("x/y.stl", "12")}));
  const auto bad = synced_archive("2", "broken.zip", "PK nothing");
  auto limit = TaskLimit::make(runtime_, kArchiveListingLimit);
  enrich_archive_contents(layer(), *limit, {good, sync().string(), "pack.ZIP", "1"});
  enrich_archive_contents(layer(), *limit, {bad, sync().string(), "broken.zip", "2"});
  enrich_archive_contents(layer(), *limit,
                          {(sync() / "gone.zip").string(), sync().string(), "missing.zip", "3"});
  // The tasks end in any order, so the two failures and the one success are awaited separately.
  for (int i = 0; i < 5000 && warnings().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The opening quote in the searched text keeps "unavailable" from matching.
  for (int i = 0; i < 5000 && contents_of("1", "pack.ZIP").find("\"available\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(contents_of("1", "pack.ZIP"), R"({"files":[{"path":"x/y.stl","size":2}],"status":"available"})");
  auto logged = warnings();
  // Both lists are sorted because the order of the warnings depends on which task fails first.
  std::sort(logged.begin(), logged.end());
  std::vector<std::string> expected = {"[enrichment] failed to read zip " + (sync() / "gone.zip").string() +
                                           ": open: No such file or directory",
                                       "[enrichment] failed to read zip " + bad + ": zip: Not a zip archive"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace qb::sync
