/*
 * Checks that the summaries kept up to date by writes and removals equal those computed from
 * scratch. The fixture class reads the stored rows in a comparable form and obtains the expected
 * ones by rebuilding inside a savepoint that is then undone. Smaller tests cover the hidden flag,
 * producers without objects and the repair of drifted rows; the last one applies a long
 * pseudo-random series of writes, refused writes and removals and compares after each step that
 * leaves no group open.
 */
#include "catalog/index/producer_summaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalog/index/index_writer.hpp"
#include "catalog/index/object_removal.hpp"
#include "catalog/testing/index_test_fixture.hpp"

namespace qb::catalog {
namespace {

using testing::file_document;
using testing::IndexFixture;
using testing::object_with;
using Rows = std::vector<std::string>;

class ProducerSummaryTest : public IndexFixture {
 protected:
  // Every summary row, with the two list columns made order-free (their order is not defined).
  Rows summaries() {
    // quote() keeps the types of the update time apart: NULL, the number 17 and the text '17' come
    // out differently, where plain text output could hide a mismatch. Each list is unpacked with
    // json_each and packed again in sorted order.
    return rows(
        "SELECT producer, object_count, downloadable_count, total_size, max_ordinal, "
        "quote(latest_updated_at), tags_sorted, thumbs_sorted, hidden, latest_library_added_at FROM ("
        "  SELECT ps.*, (SELECT json_group_array(value) FROM (SELECT value FROM json_each(ps.thumbnails) "
        "    ORDER BY value)) AS thumbs_sorted, "
        "  (SELECT json_group_array(value) FROM (SELECT value FROM json_each(ps.tags) ORDER BY value)) "
        "    AS tags_sorted FROM producer_summaries ps) ORDER BY producer");
  }

  // What summarising every producer from scratch gives, without keeping it.
  Rows rebuilt_summaries() {
    // drop_or_rebuild_producer_summary opens no transaction, so its writes fall under this
    // savepoint. ROLLBACK TO undoes them but leaves the savepoint open; RELEASE is needed to close
    // it, or the next call would nest inside it. The hidden flags in the result come from the
    // stored rows, since a rebuild does not compute them.
    exec("SAVEPOINT rebuild");
    StatementCache statements(db());
    // The union covers both kinds of mismatch: a summary whose producer has no objects, which is
    // dropped, and a producer with objects but no summary, which gets one.
    for (const std::string& producer :
         rows("SELECT producer FROM producer_summaries UNION SELECT producer FROM producer_objects")) {
      auto ok = drop_or_rebuild_producer_summary(statements, producer);
      EXPECT_TRUE(ok.has_value()) << ok.error();
    }
    Rows rebuilt = summaries();
    exec("ROLLBACK TO rebuild");
    exec("RELEASE rebuild");
    return rebuilt;
  }
};

TEST_F(ProducerSummaryTest, RebuildCountsHiddenObjectsAndKeepsTheHiddenFlag) {
  write_ok(object_with(1, "Acme", "One", {"Dragons"}));
  write_ok(object_with(2, "Acme", "Two", {"dragon", "orc"}));
  exec("UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 1");
  exec("UPDATE producer_summaries SET hidden = 1, object_count = 0, tags = '[]'");
  auto ok = rebuild_producer_summary(db(), "Acme");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(one("SELECT object_count, downloadable_count, hidden FROM producer_summaries"), "2|2|1");
  EXPECT_EQ(summaries(), rebuilt_summaries());
}

// For "Ghost" the grouped SELECT is empty and nothing is upserted; for the empty name the function
// returns before any SQL. Dropping such a row is left to drop_or_rebuild_producer_summary and the
// full pass.
TEST_F(ProducerSummaryTest, RebuildLeavesProducersWithoutObjectsAlone) {
  exec("INSERT INTO producer_summaries (producer, object_count) VALUES ('Ghost', 3)");
  for (const char* producer : {"Ghost", ""}) {
    SCOPED_TRACE(producer);
    auto ok = rebuild_producer_summary(db(), producer);
    ASSERT_TRUE(ok.has_value()) << ok.error();
  }
  EXPECT_EQ(one("SELECT producer, object_count FROM producer_summaries"), "Ghost|3");
}

// Summaries are kept current in place, so nothing but the full pass repairs one that drifted.
TEST_F(ProducerSummaryTest, RebuildingAllRepairsDriftedSummaries) {
  write_ok(object_with(1, "Acme", "One", {"Dragons"}, {"a.zip", "b.zip"}));
  write_ok(object_with(2, "Acme", "Two", {"orc"}));
  write_ok(object_with(3, "Beta", "Three", {"elf"}));
  FetchedObject undocumented = object_with(4, "Gamma", "Four");
  undocumented.detail.reset();
  write_ok(undocumented);
  exec("UPDATE producer_summaries SET hidden = 1 WHERE producer = 'Beta'");
  const Rows healthy = summaries();

  // A size edited under the summary, counts and lists gone wrong, and a row of nobody.
  exec("UPDATE downloadables SET payload = json_set(payload, '$.size', 5000) WHERE object_id = '2'");
  // 'zzz' sorts after any real date, so a repair that took the later of old and new time would
  // keep it; the rebuild has to overwrite it.
  exec(
      "UPDATE producer_summaries SET object_count = 9, tags = '[\"stale\"]', thumbnails = '[\"x\"]', "
      "latest_updated_at = 'zzz' WHERE producer = 'Beta'");
  exec("INSERT INTO producer_summaries (producer, object_count, hidden) VALUES ('Ghost', 4, 1)");
  ASSERT_NE(summaries(), rebuilt_summaries());

  auto ok = rebuild_all_producer_summaries(db());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(summaries(), rebuilt_summaries());
  EXPECT_EQ(rows("SELECT producer, hidden FROM producer_summaries ORDER BY producer"),
            (Rows{"Acme|0", "Beta|1", "Gamma|0"}));
  // Object 1 has two files of 100 and object 2 one file, now 5000: 200 + 5000 = 5200.
  EXPECT_EQ(one("SELECT total_size FROM producer_summaries WHERE producer = 'Acme'"), "5200");
  EXPECT_NE(summaries(), healthy);

  // A second pass finds nothing to change and writes no row.
  exec("CREATE TEMP TABLE writes (n INTEGER); INSERT INTO writes VALUES (0)");
  // An upsert that takes its DO UPDATE branch fires this trigger, while one whose WHERE condition
  // is false does not, so the counter shows whether unchanged rows were skipped.
  exec(
      "CREATE TEMP TRIGGER count_writes AFTER UPDATE ON producer_summaries BEGIN "
      "UPDATE writes SET n = n + 1; END");
  ok = rebuild_all_producer_summaries(db());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(one("SELECT n FROM writes"), "0");
}

// Writing keeps each summary up to date in place rather than recomputing it; whatever sequence of
// writes and removals happens, the rows must equal what a full recomputation gives.
TEST_F(ProducerSummaryTest, InPlaceUpdatesAlwaysAgreeWithAFullRebuild) {
  std::mt19937 random(20240611);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto index = [&](int n) { return static_cast<std::size_t>(pick(n)); };
  const std::vector<std::string> producers = {"Acme", "Beta", "Gamma"};
  // The quote and the newline need escaping in JSON, so an in-place edit of the thumbnail list has
  // to match the escaped text. The tags, times and sizes below likewise mix near-duplicates,
  // nulls, numbers and text.
  const std::vector<std::string> urls = {"http://t/1", "http://t/2", "http://t/\"q\"\n"};
  const std::vector<std::string> tags = {"Dragon", "dragons", "Orc", "Sci-Fi", "scifi", "Elf", "tank"};
  const std::vector<Json> times = {nullptr, "2024-01-01", "2024-06-01", "2025-01-01", 17};
  const std::vector<Json> sizes = {nullptr, 1, 250, 1.5, "12"};
  // Hundreds of commits: durability is beside the point here.
  exec("PRAGMA synchronous = OFF");
  // Object 13 fails late, after its files are written.
  exec(
      "CREATE TRIGGER refuse_13 BEFORE INSERT ON producer_objects WHEN NEW.numeric_id = 13 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Objects are written one by one, or in groups whose summaries are written at their commit.
  std::optional<LibraryIndexWriter> group;
  const auto commit_group = [&] {
    if (!group) return;
    auto ok = group->commit();
    ASSERT_TRUE(ok.has_value()) << ok.error();
    group.reset();
  };

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const bool grouped = pick(2) == 0;
    if (!grouped) commit_group();
    if (pick(15) == 0) {
      // The removal begins its own transaction, so an open group has to be committed first.
      commit_group();
      std::set<std::string> listed;
      for (int id = 1; id <= 12; ++id) {
        if (pick(4) != 0) listed.insert(std::to_string(id));
      }
      auto ok = delete_removed_objects(db(), listed);
      ASSERT_TRUE(ok.has_value()) << ok.error();
    } else {
      const int id = 1 + pick(12);
      FetchedObject object;
      object.object_id = std::to_string(id);
      const std::string& producer = producers[index(3)];
      const int file_count = pick(4);
      for (int f = 0; f < file_count; ++f) {
        // Now and then a file of another producer than the object's.
        const std::string& file_producer = pick(5) == 0 ? producers[index(3)] : producer;
        object.downloadables.push_back(file_document(object.object_id, file_producer, "Pack",
                                                     "f" + std::to_string(f), id, sizes[index(5)],
                                                     times[index(5)]));
      }
      if (pick(6) != 0) {
        Json detail = {{"id", id}, {"name", "n"}, {"designer", {{"name", producer}}}};
        Json object_tags = Json::array();
        for (int t = pick(4); t > 0; --t) object_tags.push_back(tags[index(7)]);
        detail["tags"] = object_tags;
        if (pick(3) != 0) detail["images"] = Json::array({{{"thumbnail", {{"url", urls[index(3)]}}}}});
        object.detail = detail;
      }
      // The offset skips the null at the front and the range stops before 17, so
      // get<std::string>() meets text alone.
      if (pick(3) != 0) object.library_added_at = times[1 + index(3)].get<std::string>();
      if (!grouped) {
        write_ok(object);
      } else {
        if (!group) {
          group.emplace(db(), sync_dir(), SynonymMap{});
          group->group_commits();
        }
        auto ok = group->write(object, std::nullopt, 10);
        ASSERT_TRUE(ok.has_value()) << ok.error();
        // Sends the same object again as number 13, with the id changed in the document and in
        // each file, so that the trigger refuses its per-object row after its files were written.
        // The group stays in use afterwards, and the later comparison fails if those files left a
        // trace in the summaries.
        if (object.detail && pick(5) == 0) {
          object.object_id = "13";
          (*object.detail)["id"] = 13;
          for (DownloadableEntry& file : object.downloadables) {
            testing::set_member(file, "objectId", "13");
            testing::set_member(file, "numericObjectId", 13);
          }
          ASSERT_FALSE(group->write(object, std::nullopt, 10).has_value());
        }
      }
    }
    if (pick(10) == 0) exec("UPDATE producer_summaries SET hidden = 1 - hidden WHERE producer = 'Beta'");
    if (pick(3) == 0) commit_group();
    // An open group has not written its summaries yet, so the stored rows may lag behind the
    // tables until it commits.
    if (!group) {
      ASSERT_EQ(summaries(), rebuilt_summaries());
    }
  }
  commit_group();
  ASSERT_EQ(summaries(), rebuilt_summaries());
  // The pass over every producer agrees with the per-producer rebuild on whatever the writes left.
  exec("UPDATE producer_summaries SET total_size = total_size + 1");
  // The extra 1 makes each stored row differ, so the pass has to rewrite them all and cannot
  // succeed by skipping rows that were already right.
  auto ok = rebuild_all_producer_summaries(db());
  ASSERT_TRUE(ok.has_value()) << ok.error();
  ASSERT_EQ(summaries(), rebuilt_summaries());
}

}  // namespace
}  // namespace qb::catalog
