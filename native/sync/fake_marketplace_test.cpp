// The fake marketplace serves what the service serves: checked here so tests built on it stand
// on firm ground.

#include "sync/fake_marketplace/fake_marketplace.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "http/curl_http_client.hpp"
#include "sync/service_endpoints.hpp"
#include "testing/temp_dir.hpp"

namespace qb::fake {
namespace {

// The library behind the fixture's tests. Dragon has an archive with an id and an unlisted one
// without; Base has no originalId, yet its files are downloaded under /download/13; the third
// object has a slash in its id and a ready-made downloadables answer. The extra listing entry is
// not an object.
Json description() {
  return *parse_json(R"({
    "objects": [
      {"id": "object-12-dragon", "name": "Dragon", "creatorName": "Studio", "originalId": 12,
       "tags": ["dragon"],
       "archives": [{"id": 11, "name": "Dragon.zip", "files": [{"path": "stl/a.stl", "text": "solid a"},
                                                               {"path": "b.bin", "size": 5000}]},
                    {"name": "Extras.zip", "listed": false, "files": [{"path": "x.txt", "text": "x"}]}]},
      {"id": "object-13-base", "name": "Base", "creatorUsername": "maker",
       "parts": [{"id": 5, "name": "base.stl", "text": "solid base"}],
       "pdfs": [{"id": 7, "name": "guide.pdf"}]},
      {"id": "weird/id", "downloadables": {"error": "gone"}}
    ],
    "listingExtra": [{"type": "collection", "id": "c-1"}]
  })");
}

// Gives each test its own running server and session, so faults and logged requests do not carry
// over from one test to the next.
class FakeMarketplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto library = parse_fake_library(description());
    // A fatal check, since the library is dereferenced next; a failure here also keeps the test
    // body from running.
    ASSERT_TRUE(library.has_value()) << library.error();
    fake_ = std::make_unique<FakeMarketplace>(std::move(*library));
    ASSERT_TRUE(fake_->start());
    session_ = fake_->signed_in_session();
  }
  // (status, body) of a GET with the signed-in cookie, or without any.
  std::pair<int, std::string> get(const std::string& path, bool signed_in = true) {
    // A client per call, so the request sent from a second thread in the waiting test shares none
    // with the test's own.
    auto client = *http::make_curl_client({});
    http::Request request{
        .method = "GET", .url = fake_->origin() + path, .headers = {}, .body = {}, .deadline = {}};
    if (signed_in) request.headers.push_back({"Cookie", "PHPSESSID=" + session_});
    auto response = client->send(request);
    EXPECT_TRUE(response.has_value());
    // Status 0 matches no HTTP status, so a failed transfer also fails the caller's comparison. A
    // body that cannot be read comes back empty.
    if (!response) return {0, ""};
    auto body = (*response)->read_body();
    return {(*response)->status(), body.value_or("")};
  }

  std::unique_ptr<FakeMarketplace> fake_;
  std::string session_;
};

// Maps each entry's name to its unpacked content. The source reads from `bytes` without copying,
// so they must outlive the archive, which is closed before returning. Bytes that are no archive
// give an empty map, and the caller's checks then fail by themselves.
std::map<std::string, std::string> zip_entries(const std::string& bytes) {
  std::map<std::string, std::string> entries;
  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) {
    // libzip takes over the source only when the open succeeds; after a failure it is still the
    // caller's to free.
    zip_source_free(source);
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // The stat holds the uncompressed size, so the buffer fits the whole entry before the read.
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, content.data(), content.size());
    zip_fclose(file);
    entries[stat.name] = content;
  }
  zip_close(zip);
  return entries;
}

TEST_F(FakeMarketplaceTest, ServesTheListingDownloadablesAndDetails) {
  auto [status, listing] = get("/api/data-library/objectPreviews");
  EXPECT_EQ(status, 200);
  auto entries = *parse_json(listing);
  // Three objects plus the one extra entry, which comes last.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]["type"], "object");
  EXPECT_EQ(entries[0]["creatorName"], "Studio");
  EXPECT_EQ(entries[3]["type"], "collection");

  auto downloadables = *parse_json(get("/api/data-library/myObjects/object-12-dragon/downloadables").second);
  ASSERT_EQ(downloadables["archives"].size(), 2u);
  const auto& first = downloadables["archives"][0];
  EXPECT_EQ(first["id"], 11);
  // Sizes are strings in this answer, though the description gives a number.
  EXPECT_EQ(first["extractedFiles"][1], (Json{{"path", "b.bin"}, {"size", "5000"}}));
  // The unlisted archive still appears, but with neither an id nor a list of its files.
  EXPECT_FALSE(downloadables["archives"][1].contains("id"));
  EXPECT_FALSE(downloadables["archives"][1].contains("extractedFiles"));

  // An id with a slash reaches its object only percent-encoded as one segment.
  EXPECT_EQ(
      get("/api/data-library/myObjects/" + sync::encode_path_segment("weird/id") + "/downloadables").second,
      R"({"error":"gone"})");

  // Details are looked up by originalId, not by the text id the downloadables use.
  auto detail = *parse_json(get("/api/v2/objects/12").second);
  EXPECT_EQ(detail["id"], 12);
  EXPECT_EQ(detail["tags"], Json::array({"dragon"}));
  EXPECT_TRUE(detail.contains("description_html"));
  EXPECT_EQ(get("/api/v2/objects/13").first, 404) << "no originalId, no details";
}

TEST_F(FakeMarketplaceTest, DownloadsAreRealFilesOfTheAnnouncedSize) {
  auto downloadables = *parse_json(get("/api/data-library/myObjects/object-12-dragon/downloadables").second);
  auto [status, zip] = get("/download/12?archive_id=11");
  EXPECT_EQ(status, 200);
  // Ties the announced size to the bytes actually served; a download that checks its length relies
  // on the two agreeing.
  EXPECT_EQ(downloadables["archives"][0]["size"], Json(std::to_string(zip.size())));
  auto entries = zip_entries(zip);
  EXPECT_EQ(entries["stl/a.stl"], "solid a");
  EXPECT_EQ(entries["b.bin"].size(), 5000u);

  EXPECT_EQ(zip_entries(get("/download/12").second).count("x.txt"), 1u) << "the archive without an id";
  EXPECT_EQ(get("/download/13?file_id=5").second, "solid base");
  EXPECT_TRUE(get("/download/pdf/7/original").second.starts_with("%PDF-"));
  // An unknown file id is a 404, while a missing cookie is a 401 on downloads and on the listing
  // alike.
  EXPECT_EQ(get("/download/13?file_id=6").first, 404);
  EXPECT_EQ(get("/download/12?archive_id=11", false).first, 401);
  EXPECT_EQ(get("/api/data-library/objectPreviews", false).first, 401);
}

TEST_F(FakeMarketplaceTest, FaultsApplyPerRouteForTheirCount) {
  // `body` takes the rest of the text, comma included, so it has to be the last item.
  auto fault = parse_fault("status:503,reason:Busy Now,times:1,body:down, really");
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->body, "down, really");
  fake_->add_fault("/download/*", *fault);
  // With times:1 the first request uses up the fault and the same request then gets the real file.
  EXPECT_EQ(get("/download/13?file_id=5"), (std::pair<int, std::string>{503, "down, really"}));
  EXPECT_EQ(get("/download/13?file_id=5"), (std::pair<int, std::string>{200, "solid base"}));
  // The log counts the faulted request too, and the path matches without its query.
  EXPECT_EQ(fake_->requests_to("/download/13").size(), 2u);
  // Refused in turn: a status that is no number, an unknown word, and a wait without a file.
  EXPECT_FALSE(parse_fault("status:x").has_value());
  EXPECT_FALSE(parse_fault("explode").has_value());
  EXPECT_FALSE(parse_fault("wait:").has_value());
}

TEST_F(FakeMarketplaceTest, AWaitingFaultHoldsTheAnswerUntilItsFileExists) {
  qb::testing::TempDir folder("fake-wait");
  // The comma shows that `wait` takes the rest of the text as its path, as `body` does.
  const auto release = folder.path() / "release, with a comma";
  auto fault = parse_fault("wait:" + release.string());
  ASSERT_TRUE(fault.has_value()) << fault.error();
  fake_->add_fault("/download/*", *fault);
  // The launch policy matters: a deferred call would not send its request until get(), and the
  // loop below would spin forever.
  auto answer = std::async(std::launch::async, [&] { return get("/download/13?file_id=5"); });
  // The request is logged before it is answered, so once it is there the answer is held.
  while (fake_->requests_to("/download/13").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The file does not exist yet, so a ready answer here would mean the fault did not hold it.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The temporary stream creates the file and closes it within this statement; its existence is
  // what releases the answer.
  std::ofstream(release).put('x');
  EXPECT_EQ(answer.get(), (std::pair<int, std::string>{200, "solid base"}));
}

// The same count and seed must give the same listing, and another seed a different one. The
// producer counts pin the shape: 100 objects over 10 producers, the largest holding 20.
TEST(FakeLibrary, GeneratedLibrariesAreRepeatableAndShapedAsAsked) {
  auto a = generate_fake_library(100, 42);
  auto b = generate_fake_library(100, 42);
  ASSERT_EQ(a.objects.size(), 100u);
  EXPECT_EQ(listing_document(a), listing_document(b));
  EXPECT_NE(listing_document(a), listing_document(generate_fake_library(100, 43)));
  std::map<std::string, int> per_producer;
  std::set<std::string> ids;
  for (const auto& object : a.objects) {
    per_producer[object.listing_entry["creatorName"]]++;
    ids.insert(object.id);
  }
  // A set drops duplicates, so 100 entries mean that no two objects share an id.
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(per_producer.size(), 10u);
  int largest = 0;
  for (auto& [name, count] : per_producer) largest = std::max(largest, count);
  EXPECT_EQ(largest, 20) << "one producer holds a fifth";
  // One producer's name has a slash and another's is not ASCII, so tests on generated libraries
  // meet names that are awkward in paths.
  EXPECT_EQ(per_producer.count("Forge/Anvil Studio"), 1u);
  EXPECT_EQ(per_producer.count("龍の工房"), 1u);
  EXPECT_EQ(generate_fake_library(0, 1).objects.size(), 0u);
}

// Each text is valid JSON, so the refusal comes from the library parser. In turn: a root that is
// no object, no objects, an object without an id, a part without an id, and an archive file
// without a path.
TEST(FakeLibrary, BadDescriptionsAreRefusedWithAReason) {
  for (const char* bad : {R"([])", R"({})", R"({"objects":[{"name":"no id"}]})",
                          R"({"objects":[{"id":"a","parts":[{"name":"no id"}]}]})",
                          R"({"objects":[{"id":"a","archives":[{"files":[{"text":"no path"}]}]}]})"}) {
    SCOPED_TRACE(bad);
    auto library = parse_fake_library(*parse_json(bad));
    // Fatal, because the next line reads the error, which exists only after a refusal.
    ASSERT_FALSE(library.has_value());
    EXPECT_FALSE(library.error().empty());
  }
}

}  // namespace
}  // namespace qb::fake
