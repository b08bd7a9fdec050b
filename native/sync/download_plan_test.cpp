/*
 * Checks the URLs built from download documents, and the planning on a catalog and files set up by
 * the fixture. A planning test stores entries, may put some of their files on disk, calls `plan`
 * and then looks at the planned downloads, the synced records or both. Targets follow producer,
 * pack and file name under the sync folder, so "Maker/Pack 1/same.zip" belongs to object "1".
 */
#include "sync/download_plan.hpp"

#include <gtest/gtest.h>

#include "sync/sync_catalog_fixture.hpp"

namespace qb::sync {
namespace {

using testing::entry;

// Without a trailing slash, since the paths appended to it begin with one. Planning only builds
// the text and connects to nothing.
constexpr std::string_view kBase = "http://127.0.0.1:9";

TEST(DownloadUrl, EachSchemeAndEveryUnusableForm) {
  struct Case {
    const char* download;
    std::int64_t numeric_id;
    const char* expected;  // null: invalid_download_scheme
  };
  // Zero and negative ids are accepted as they stand. An id given as text, with a fraction or one
  // above the signed 64-bit maximum is refused, as is a document that is not an object.
  const Case cases[] = {
      {R"({"scheme":"archive_id","id":7})", 123, "http://127.0.0.1:9/download/123?archive_id=7"},
      {R"({"scheme":"archive_name","name":"x.zip"})", 123, "http://127.0.0.1:9/download/123"},
      {R"({"scheme":"archive_name"})", 0, "http://127.0.0.1:9/download/0"},
      {R"({"scheme":"file_id","id":5})", 0, "http://127.0.0.1:9/download/0?file_id=5"},
      {R"({"scheme":"pdf_original","id":77})", 999, "http://127.0.0.1:9/download/pdf/77/original"},
      {R"({"scheme":"file_id","id":-3})", 1, "http://127.0.0.1:9/download/1?file_id=-3"},
      {R"({"scheme":"file_id","id":"5"})", 1, nullptr},
      {R"({"scheme":"file_id","id":5.5})", 1, nullptr},
      {R"({"scheme":"file_id","id":9223372036854775808})", 1, nullptr},
      {R"({"scheme":"file_id"})", 1, nullptr},
      {R"({"scheme":"torrent","id":1})", 1, nullptr},
      {R"({"scheme":3,"id":1})", 1, nullptr},
      {R"({})", 1, nullptr},
      {R"("archive_name")", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.download);
    auto url = download_url(Json::parse(c.download), kBase, c.numeric_id);
    if (c.expected) {
      ASSERT_TRUE(url) << url.error();
      EXPECT_EQ(*url, c.expected);
    } else {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error(), "invalid_download_scheme");
    }
  }
}

class DownloadPlanTest : public testing::SyncCatalogFixture {
 protected:
  // Uses the overload that opens the folder's catalog itself, so entries must already be stored
  // through the fixture.
  Result<DownloadPlan> plan(const ObjectFilter& filter = {}) {
    return plan_downloads(sync(), kBase, filter, *layer());
  }
  static Json by_name() { return {{"scheme", "archive_name"}}; }
};

TEST_F(DownloadPlanTest, FilesCompleteOnDiskAreRecordedAndLeftOut) {
  // Four states of a file: listed 3 and found 3 is recorded, listed 5 and found 3 is planned,
  // unlisted and found empty is recorded, and listed but missing is planned.
  add_downloadable(entry("1", "same.zip", by_name(), 3));
  add_downloadable(entry("1", "other-size.zip", by_name(), 5));
  add_downloadable(entry("1", "unsized.zip", by_name()));
  add_downloadable(entry("1", "missing.zip", by_name(), 1));
  put("Maker/Pack 1/same.zip", "abc");
  put("Maker/Pack 1/other-size.zip", "abc");
  put("Maker/Pack 1/unsized.zip", "");

  auto planned = plan();
  ASSERT_TRUE(planned) << planned.error();
  ASSERT_EQ(planned->size(), 2u);
  EXPECT_EQ((*planned)[0].file_name, "other-size.zip");
  EXPECT_EQ((*planned)[0].expected_size, 5);
  EXPECT_EQ((*planned)[0].target, sync() / "Maker" / "Pack 1" / "other-size.zip");
  // The 42 is the object number that `entry` fills in; it is not the object id "1".
  EXPECT_EQ((*planned)[0].url, "http://127.0.0.1:9/download/42");
  EXPECT_EQ((*planned)[1].file_name, "missing.zip");

  auto records = synced();
  ASSERT_EQ(records.size(), 2u);
  // Sorted by name so that the checks do not depend on the order in which records come back.
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.file_name < b.file_name; });
  EXPECT_EQ(records[0].file_name, "same.zip");
  EXPECT_EQ(records[0].size, 3);
  EXPECT_EQ(records[0].path, (sync() / "Maker/Pack 1/same.zip").string());
  EXPECT_EQ(records[1].file_name, "unsized.zip");
  EXPECT_EQ(records[1].size, 0) << "recorded with the length found, even 0";
}

TEST_F(DownloadPlanTest, FallbacksAndOrdinalOrder) {
  // Holds just an object id and a download document, so producer, pack, file name and number all
  // take their fallbacks, and no size is expected.
  add_downloadable(Json{{"objectId", "9"}, {"download", {{"scheme", "file_id"}, {"id", 5}}}});
  add_downloadable(entry("2", "b.zip", by_name()));
  // Stored after "b.zip", so sorting by name would swap the two and be noticed below.
  add_downloadable(entry("2", "a.zip", by_name()));
  auto planned = plan();
  ASSERT_TRUE(planned) << planned.error();
  ASSERT_EQ(planned->size(), 3u);
  EXPECT_EQ((*planned)[0].producer, "Unknown Producer");
  EXPECT_EQ((*planned)[0].file_name, "download.zip");
  EXPECT_EQ((*planned)[0].url, "http://127.0.0.1:9/download/0?file_id=5");
  EXPECT_EQ((*planned)[0].target, sync() / "Unknown Producer" / "Unknown Pack" / "download.zip");
  EXPECT_FALSE((*planned)[0].expected_size);
  EXPECT_EQ((*planned)[1].file_name, "b.zip") << "rows keep their stored order";
  EXPECT_EQ((*planned)[2].file_name, "a.zip");
}

TEST_F(DownloadPlanTest, FilterSelectsObjectsButEveryRowIsChecked) {
  add_downloadable(entry("A", "a.zip", by_name()));
  add_downloadable(entry("B", "b.zip", by_name()));
  put("Maker/Pack B/b.zip", "x");
  auto planned = plan({"A"});
  ASSERT_TRUE(planned) << planned.error();
  ASSERT_EQ(planned->size(), 1u);
  EXPECT_EQ((*planned)[0].object_id, "A");
  EXPECT_TRUE(synced().empty()) << "B's file on disk is not recorded";

  // Without an object id the filter cannot be applied to this entry, so the planning fails even
  // though only "A" is wanted.
  add_downloadable(Json{{"producer", "Maker"}, {"download", by_name()}});
  auto refused = plan({"A"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid_downloadable_object_id");
}

TEST_F(DownloadPlanTest, MalformedEntriesFailWithTheirTextAndRecordNothing) {
  struct Case {
    Json payload;
    const char* error;
  };
  const Case cases[] = {
      {Json::array({1, 2}), "invalid_downloadable_payload"},
      {Json{{"objectId", 5}, {"download", by_name()}}, "invalid_downloadable_object_id"},
      {Json{{"objectId", "1"}}, "invalid_downloadable_download"},
      {Json{{"objectId", "1"}, {"download", {{"scheme", "file_id"}, {"id", "5"}}}},
       "invalid_download_scheme"},
      {Json{{"objectId", "1"}, {"download", nullptr}}, "invalid_download_scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto connection = open();
    ASSERT_TRUE(connection.execute("DELETE FROM downloadables"));
    // A valid entry with its file on disk is stored ahead of the malformed one. It would show up
    // as synced if files were recorded while the rows are still being read.
    add_downloadable(entry("ok", "present.zip", by_name()));
    put("Maker/Pack ok/present.zip", "x");
    add_downloadable(c.payload);
    auto planned = plan();
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error(), c.error);
    EXPECT_TRUE(synced().empty());
  }
}

// A catalog without entries is a success with nothing to fetch, not a failure.
TEST_F(DownloadPlanTest, EmptyCatalogGivesAnEmptyPlan) {
  auto planned = plan();
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_TRUE(planned->empty());
}

}  // namespace
}  // namespace qb::sync
