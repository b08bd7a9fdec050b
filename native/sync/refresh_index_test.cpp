/*
 * Runs the index step of a refresh against a catalog in a temporary folder, with small functions
 * standing in for the service's fetches. The fixture's run helper derives both the plan and the
 * fetches from one list of items, so the total, the listed ids and the fetched objects agree. Most
 * scenarios fill the catalog with a first refresh, then run a second one with a changed list, a
 * failure or a cancellation. The outcome is read back with SQL over a new connection, so the
 * checks see what was committed.
 */
#include "sync/refresh_index.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/testing/catalog_test.hpp"
#include "catalog/testing/index_test_fixture.hpp"
#include "sync/command_error.hpp"
#include "sync/downloadable_entries.hpp"
#include "sync/object_detail.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using Rows = std::vector<std::string>;

LibraryPreviewItem item_of(int n, const std::string& producer = "Forge") {
  LibraryPreviewItem item;
  item.id = "object-" + std::to_string(n);
  item.numeric_object_id = n;
  item.name = "Pack " + std::to_string(n);
  item.creator_name = producer;
  item.original_id = n;
  // Keeps the day to one digit from 1 to 9: item 1 gives 2024-01-02, item 9 gives 2024-01-01 and
  // item 50 gives 2024-01-06.
  item.library_added_at = "2024-01-0" + std::to_string(n % 9 + 1) + "T00:00:00Z";
  return item;
}

// What the service's answers make of an object: two archives, a detail with tags.
catalog::FetchedObject fetched(const LibraryPreviewItem& item) {
  catalog::FetchedObject object;
  object.object_id = item.id;
  object.producer_name = item.creator_name;
  object.library_added_at = item.library_added_at;
  // The ids are ten times the object's number and one more, so object 1 has 10 and 11 and object 2
  // has 20 and 21. Sizes are given as text and stored as numbers, 150 per object. Only a.zip
  // carries a list of extracted files, and its being empty is different from b.zip having none.
  const Json downloadables = {
      {"archives",
       {{{"name", "a.zip"},
         {"id", item.numeric_object_id * 10},
         {"size", "100"},
         {"extractedFiles", Json::array()}},
        {{"name", "b.zip"}, {"id", item.numeric_object_id * 10 + 1}, {"size", "50"}}}}};
  object.downloadables = *read_downloadable_entries(to_compact(downloadables), item);
  object.detail = normalize_object_detail({{"id", item.numeric_object_id},
                                           {"name", "Model " + item.name},
                                           {"tags", {"dragon", "Orcs"}},
                                           {"description", "A troll in a cave"}});
  return object;
}

class RefreshIndexTest : public ::testing::Test {
 protected:
  // The channel must be declared before the layer, since members are initialised in declaration
  // order and the layer is built from the channel's sender. The receiver stays alive in the pair.
  RefreshIndexTest() : channel_(catalog::make_change_channel()), layer_(channel_.first) {}

  // Runs the index step over `listed`, fetching with `fetch`, one fetch at a time unless told.
  Expected<std::int64_t, CommandError> run(const std::vector<LibraryPreviewItem>& listed, ObjectFetcher fetch,
                                           bool remove_unlisted = true, std::size_t in_flight = 1,
                                           const CancellationToken& token = {}) {
    RefreshIndexPlan plan;
    plan.sync_dir = dir_.path();
    // Counts the items listed, including those whose fetch will fail.
    plan.remote_count = static_cast<std::int64_t>(listed.size());
    for (const auto& item : listed) plan.listed_ids.insert(item.id);
    plan.remove_unlisted = remove_unlisted;
    // With one fetch in flight the results arrive in list order, which the tests about a
    // particular object rely on.
    ObjectFetches fetches(listed, std::move(fetch), in_flight);
    progress_.clear();
    return refresh_index(plan, fetches, token, layer_, embedding_,
                         [&](std::int64_t current, std::int64_t total) {
                           progress_.push_back(std::to_string(current) + "/" + std::to_string(total));
                           // Runs inside the index step's loop, after a result is taken and before
                           // that object is written.
                           if (on_progress_) on_progress_(current);
                         });
  }

  static Result<catalog::FetchedObject> fetch_ok(const LibraryPreviewItem& item, const CancellationToken&) {
    return fetched(item);
  }

  // A failed assertion leaves only this helper; the calling test goes on.
  void refresh_ok(const std::vector<LibraryPreviewItem>& listed) {
    auto files = run(listed, fetch_ok);
    ASSERT_TRUE(files) << files.error().message;
  }

  Rows rows(const std::string& sql) {
    auto connection = catalog::open_catalog(dir_.path(), layer_);
    EXPECT_TRUE(connection);
    // A failed open gives no rows, so the comparison fails without dereferencing an error.
    return connection ? catalog::testing::rows_of(*connection, sql) : Rows{};
  }

  qb::testing::TempDir dir_;
  // A models folder with nothing in it, for the test that runs without the model.
  qb::testing::TempDir empty_models_;
  std::pair<catalog::ChangeSender, catalog::ChangeReceiver> channel_;
  catalog::ReactiveLayer layer_;
  catalog::EmbeddingService embedding_{QB_MODELS_DIR};
  Rows progress_;
  std::function<void(std::int64_t)> on_progress_;
};

TEST_F(RefreshIndexTest, WritesFetchedObjectsKeepsFailedOnesAndRemovesTheUnlisted) {
  // Object 9 has a producer of its own, so its removal must also take away that producer's
  // summary.
  refresh_ok({item_of(1), item_of(2), item_of(9, "Old Maker")});
  // The library changes: object 2's fetch fails this time, object 9 is gone, object 3 is new.
  auto files = run(
      {item_of(1), item_of(2), item_of(3)},
      [](const LibraryPreviewItem& item, const CancellationToken& abort) -> Result<catalog::FetchedObject> {
        if (item.id == "object-2") return fail("object-2: downloadables fetch: connection refused");
        return fetch_ok(item, abort);
      });
  ASSERT_TRUE(files) << files.error().message;
  // Objects 1 and 3 bring two archives each; object 2's failed fetch adds nothing.
  EXPECT_EQ(*files, 4);
  // A failed fetch advances the progress like any other result.
  EXPECT_EQ(progress_, (Rows{"1/3", "2/3", "3/3"}));
  // Object 2 keeps its rows from the first refresh because its id is still listed, while object 9
  // is removed.
  EXPECT_EQ(rows("SELECT object_id, count(*) FROM downloadables GROUP BY object_id ORDER BY object_id"),
            (Rows{"object-1|2", "object-2|2", "object-3|2"}));
  // Three objects with 100 + 50 bytes each make 450. Object 2 is counted from its earlier rows.
  EXPECT_EQ(rows("SELECT producer, object_count, downloadable_count, total_size FROM producer_summaries"),
            (Rows{"Forge|3|6|450"}));
  // Compared as text, so the order of the members and the null are part of what is checked.
  EXPECT_EQ(
      rows("SELECT payload FROM downloadables WHERE object_id = 'object-1' ORDER BY ordinal"),
      (Rows{
          R"({"download":{"id":10,"scheme":"archive_id"},"fileName":"a.zip","kind":{"contents":)"
          R"({"files":[],"status":"available"},"type":"archive"},"numericObjectId":1,"objectId":"object-1",)"
          R"("pack":"Pack 1","producer":"Forge","size":100,"updatedAt":null})",
          R"({"download":{"id":11,"scheme":"archive_id"},"fileName":"b.zip","kind":{"contents":)"
          R"({"status":"unavailable"},"type":"archive"},"numericObjectId":1,"objectId":"object-1",)"
          R"("pack":"Pack 1","producer":"Forge","size":50,"updatedAt":null})"}));
  // Object 2's vector is the one from the first refresh.
  EXPECT_EQ(rows("SELECT count(*) FROM object_embeddings"), Rows{"3"});
  EXPECT_EQ(
      rows("SELECT version, total_objects, generated_at LIKE '____-__-__T__:__:__.___Z' FROM library_meta"),
      Rows{"5|3|1"});
  // The tag "Orcs" is counted in its normalized form "orc".
  EXPECT_EQ(rows("SELECT normalized_tag, producer_count, object_count FROM tag_stats ORDER BY 1"),
            (Rows{"dragon|1|3", "orc|1|3"}));
  EXPECT_EQ(rows("SELECT (SELECT json_group_array(j.key) FROM json_each(kv.payload) j) FROM kv_documents kv "
                 "WHERE kv.key = 'sync_report'"),
            Rows{R"(["generatedAt","status"])"});
  EXPECT_EQ(rows("SELECT payload ->> '$.status' FROM kv_documents WHERE key = 'sync_report'"),
            Rows{"completed"});
}

TEST_F(RefreshIndexTest, AListingCutShortRemovesNothing) {
  refresh_ok({item_of(1), item_of(2), item_of(3)});
  auto files = run({item_of(2)}, fetch_ok, /*remove_unlisted=*/false);
  ASSERT_TRUE(files);
  EXPECT_EQ(rows("SELECT count(DISTINCT object_id) FROM downloadables"), Rows{"3"});
  // The total follows the plan's count of one, even though the rows of three objects are still
  // there.
  EXPECT_EQ(rows("SELECT total_objects FROM library_meta"), Rows{"1"});
}

TEST_F(RefreshIndexTest, AnEmptyListingRemovesEveryObject) {
  refresh_ok({item_of(1), item_of(2)});
  // Removal is on by default, so an empty list means that no object is to be kept. The test above
  // differs in switching removal off.
  auto files = run({}, fetch_ok);
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, 0);
  // No fetch result is taken, so no progress is sent, but the closing steps still run.
  EXPECT_TRUE(progress_.empty());
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM downloadables) + (SELECT count(*) FROM objects) + "
                 "(SELECT count(*) FROM producer_summaries)"),
            Rows{"0"});
}

TEST_F(RefreshIndexTest, AFailingFifthWriteEndsTheStepAndKeepsTheFirstFour) {
  // Object 50 is not in the second list, so it would disappear if the closing steps were reached.
  refresh_ok({item_of(50, "Old Maker")});
  std::vector<LibraryPreviewItem> listed;
  for (int n = 1; n <= 8; ++n) listed.push_back(item_of(n));
  auto result = run(listed, [](const LibraryPreviewItem& item, const CancellationToken& abort) {
    auto object = fetch_ok(item, abort);
    // A document that names another object: the writer refuses it.
    if (item.id == "object-5") catalog::testing::set_member(object->downloadables[0], "objectId", "object-6");
    return object;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, CommandError::Code::pipeline_error);
  EXPECT_EQ(result.error().message, "mismatched_object_id");
  // Five and not four, because the progress is sent before the write that fails.
  EXPECT_EQ(progress_.size(), 5u);
  // Objects 1 to 4 were written before the failure, and object 50 was not removed.
  EXPECT_EQ(rows("SELECT DISTINCT object_id FROM downloadables ORDER BY 1"),
            (Rows{"object-1", "object-2", "object-3", "object-4", "object-50"}));
  // This report is left from the first refresh; the failing run ends before it would write one.
  EXPECT_EQ(rows("SELECT payload ->> '$.status' FROM kv_documents WHERE key = 'sync_report'"),
            Rows{"completed"});
}

TEST_F(RefreshIndexTest, CancellingWhileObjectsAreFetchedRemovesNothing) {
  refresh_ok({item_of(50, "Old Maker")});
  (void)catalog::open_catalog(dir_.path(), layer_)->execute("DELETE FROM kv_documents");
  CancellationSource run_source;
  // The stop is requested while the second result is being handled. That object is still written,
  // and the cancellation is seen when the next result is awaited.
  on_progress_ = [&](std::int64_t current) {
    if (current == 2) run_source.request_stop();
  };
  std::vector<LibraryPreviewItem> listed;
  for (int n = 1; n <= 10; ++n) listed.push_back(item_of(n));
  auto result = run(
      listed,
      [](const LibraryPreviewItem& item, const CancellationToken& abort) -> Result<catalog::FetchedObject> {
        // Only the first two fetches can succeed, so exactly two results are there to be written,
        // in either order.
        if (item.numeric_object_id <= 2) return fetch_ok(item, abort);
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is never true, so the wait ends only when the fetch's token is stopped. A
        // wait without the token would block for good.
        never.wait(lock, abort, [] { return false; });
        return fail("cancelled");
      },
      true, 6, run_source.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, CommandError::Code::cancelled);
  EXPECT_EQ(result.error().message, "cancelled");
  // Object 50 is unlisted but stays, because a cancelled run does not reach the removal.
  EXPECT_EQ(rows("SELECT DISTINCT object_id FROM downloadables ORDER BY 1"),
            (Rows{"object-1", "object-2", "object-50"}));
  // The first refresh's report was deleted above, so a row here could only come from the cancelled
  // run.
  EXPECT_EQ(rows("SELECT count(*) FROM kv_documents"), Rows{"0"});
}

TEST_F(RefreshIndexTest, WithoutTheModelObjectsAreWrittenWithoutVectors) {
  catalog::EmbeddingService no_model(empty_models_.path());
  RefreshIndexPlan plan;
  plan.sync_dir = dir_.path();
  plan.remote_count = 2;
  plan.listed_ids = {"object-1", "object-2"};
  ObjectFetches fetches({item_of(1), item_of(2)}, fetch_ok);
  // Called directly because the run helper passes the fixture's own embedding service. The empty
  // token is one that cannot be stopped.
  auto files = refresh_index(plan, fetches, {}, layer_, no_model, [](std::int64_t, std::int64_t) {});
  ASSERT_TRUE(files) << files.error().message;
  // Both objects are written and neither has a vector: a missing model is not a failure of the
  // step.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM objects) || ' ' || (SELECT count(*) FROM object_embeddings)"),
            Rows{"2 0"});
}

}  // namespace
}  // namespace qb::sync
