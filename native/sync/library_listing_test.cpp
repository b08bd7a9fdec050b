/*
 * Checks how a listing's JSON text becomes preview items, and how the fetch enforces its size cap.
 * Most selection cases go through kept_ids, which runs the streaming reader and the selection over
 * a parsed document side by side, so a difference between the two fails the test at hand.
 * Normalisation is checked both through the reader and directly on single documents, and the last
 * test streams a listing from a local server through the curl client.
 */
#include "sync/library_listing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "http/curl_http_client.hpp"
#include "sync/fake_marketplace/wire_server.hpp"
#include "sync/library_listing_fetch.hpp"
#include "testing/json_values.hpp"

namespace qb::sync {
namespace {

using qb::testing::json_of;

// Gives the ids the streaming reader keeps, in listing order, after checking that
// select_listing_entries keeps the same ones for the same filter and limit. If the reader fails,
// the error text is reported and the ids stay empty.
std::vector<std::string> kept_ids(std::string_view listing,
                                  const std::optional<std::string>& filter = std::nullopt,
                                  std::optional<std::int64_t> limit = std::nullopt) {
  auto items = read_library_listing(listing, filter, limit);
  EXPECT_TRUE(items) << items.error();
  std::vector<std::string> ids;
  if (items) {
    for (const auto& item : *items) ids.push_back(item.id);
  }
  // The document-based selection keeps exactly the same entries.
  auto entries = select_listing_entries(json_of(listing), filter, limit);
  EXPECT_TRUE(entries);
  std::vector<std::string> entry_ids;
  for (const Json& entry : *entries) entry_ids.push_back(entry["id"].get<std::string>());
  EXPECT_EQ(entry_ids, ids);
  return ids;
}

using Ids = std::vector<std::string>;

TEST(LibraryListing, SelectsObjectsWithTextIdsOnceEach) {
  // Only "a", "e" and "f" survive: "b" has a type in the wrong case, "c" has no type, "d" is
  // another type, 5 is not a text id, the second "a" repeats an id, and the bare values are not
  // objects.
  const std::string listing = R"([
    {"type":"object","id":"a"},
    {"type":"Object","id":"b"},
    {"id":"c"},
    {"type":"collection","id":"d"},
    {"type":"object","id":5},
    {"type":"object","id":"a","name":"second a"},
    7, "text", null, [],
    {"type":"object","id":"e"},
    {"type":"object","id":"f"}
  ])";
  EXPECT_EQ(kept_ids(listing), (Ids{"a", "e", "f"}));
  // The first entry of an id wins; an entry dropped before the id check records nothing.
  EXPECT_EQ(kept_ids(R"([{"type":"x","id":"a"},{"type":"object","id":"a","name":"kept"}])"), (Ids{"a"}));
  // The ids alone cannot tell which of two duplicates was kept, so this looks at the name.
  auto items = read_library_listing(R"([{"type":"object","id":"a","name":"first"},
                                        {"type":"object","id":"a","name":"second"}])",
                                    std::nullopt, std::nullopt);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].name, "first");
}

TEST(LibraryListing, ProducerFilterComparesUnicodeLowercaseSubstrings) {
  // A null creatorName lets the username count, so entry 2 matches "DRAGON". Entry 3 has a text
  // creatorName, so its username is not consulted although it would match. Entry 4 has no creator
  // and passes only when nothing is filtered.
  const std::string listing = R"([
    {"type":"object","id":"1","creatorName":"The Dragon Forge"},
    {"type":"object","id":"2","creatorName":null,"creatorUsername":"dragonsmith"},
    {"type":"object","id":"3","creatorName":"","creatorUsername":"dragon"},
    {"type":"object","id":"4"},
    {"type":"object","id":"5","creatorName":"ÉCOLE DRAGON"},
    {"type":"object","id":"6","creatorName":"Orcs"}
  ])";
  struct Case {
    std::optional<std::string> filter;
    Ids expected;
  };
  // Filter and creator are both lowercased beyond ASCII: "école" finds "ÉCOLE DRAGON", and
  // "DRAGON" finds "dragonsmith".
  const Case cases[] = {
      {"DRAGON", {"1", "2", "5"}},
      {"école", {"5"}},
      // The default name is given only by the normalisation; selection sees no creator at all.
      {"unknown producer", {}},
      {"", {"1", "2", "3", "4", "5", "6"}},
      {std::nullopt, {"1", "2", "3", "4", "5", "6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.value_or("(none)"));
    EXPECT_EQ(kept_ids(listing, c.filter), c.expected);
  }
}

TEST(LibraryListing, LimitKeepsTheFirstKeptEntries) {
  // The limit counts kept entries, not entries read: with 2, the dropped "2" uses up nothing and
  // "3" still gets in. Zero and negative limits keep nothing, and a limit past the end keeps all
  // three objects.
  const std::string listing =
      R"([{"type":"object","id":"1"},{"type":"x","id":"2"},{"type":"object","id":"3"},{"type":"object","id":"4"}])";
  EXPECT_EQ(kept_ids(listing, std::nullopt, 2), (Ids{"1", "3"}));
  EXPECT_EQ(kept_ids(listing, std::nullopt, 0), Ids{});
  EXPECT_EQ(kept_ids(listing, std::nullopt, -3), Ids{});
  EXPECT_EQ(kept_ids(listing, std::nullopt, 100), (Ids{"1", "3", "4"}));
}

TEST(LibraryListing, BodiesThatAreNoListingFailWithTheirTexts) {
  // Well-formed JSON that is not an array gets its own error text, apart from the decoding errors
  // below.
  EXPECT_EQ(read_library_listing(R"({"error":"session expired"})", std::nullopt, std::nullopt).error(),
            "invalid_preview_payload");
  EXPECT_EQ(read_library_listing("42", std::nullopt, std::nullopt).error(), "invalid_preview_payload");
  // None of these is a complete JSON text: markup, an array cut off inside an object, text after
  // the closing bracket, and a byte that is not valid UTF-8. Only the prefix is compared, because
  // the rest of the message depends on the body.
  for (std::string_view body : {"<html><body>502 Bad Gateway</body></html>", "", "[{\"type\":\"object\"",
                                "[] trailing", "[\"\xff\"]"}) {
    SCOPED_TRACE(body);
    auto result = read_library_listing(body, std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("error decoding response body: ")) << result.error();
  }
  EXPECT_EQ(select_listing_entries(json_of("{}"), std::nullopt, std::nullopt).error(),
            "invalid_preview_payload");
}

TEST(LibraryListing, NormalisesEveryField) {
  auto items = read_library_listing(R"([{
      "type":"object","id":"object-1234-extra","name":"Cave Troll","creatorName":"Forge",
      "creatorUsername":"forge1","originalId":56,"libraryAddedAt":"2024-01-02T03:04:05Z",
      "createdAt":"c","updatedAt":"u","publishedAt":"p","source":"store","extra":{"deep":[1,2,3]}}])",
                                    std::nullopt, std::nullopt);
  ASSERT_TRUE(items) << items.error();
  // creatorName wins over creatorUsername when both are texts, the unknown "extra" member is
  // skipped with all its nesting, and 1234 comes out of the id itself.
  LibraryPreviewItem expected{.id = "object-1234-extra",
                              .name = "Cave Troll",
                              .creator_name = "Forge",
                              .original_id = 56,
                              .library_added_at = "2024-01-02T03:04:05Z",
                              .created_at = "c",
                              .updated_at = "u",
                              .published_at = "p",
                              .source = "store",
                              .numeric_object_id = 1234};
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front(), expected);

  // Odd types give the defaults; a nested value reads as no value.
  auto odd = normalize_preview_item(json_of(R"({"id":"x","name":null,"creatorName":5,"originalId":"56",
      "libraryAddedAt":7,"source":{"a":1}})"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "");
  // The number 5 is no name and there is no username to fall back on, so the default name is used.
  EXPECT_EQ(odd->creator_name, "Unknown Producer");
  EXPECT_EQ(odd->original_id, std::nullopt);
  EXPECT_EQ(odd->library_added_at, std::nullopt);
  EXPECT_EQ(odd->source, std::nullopt);
  // Only the null creatorName gives way to the username; in the check after this one a text
  // creatorName stands as it is.
  EXPECT_EQ(
      normalize_preview_item(json_of(R"({"id":"x","creatorName":null,"creatorUsername":"u"})"))->creator_name,
      "u");
  EXPECT_EQ(
      normalize_preview_item(json_of(R"({"id":"x","creatorName":"","creatorUsername":"u"})"))->creator_name,
      "");

  // A value that is not an object and an object without a text id fail with different texts; a
  // missing id and a numeric id share one.
  EXPECT_EQ(normalize_preview_item(json_of("[1]")).error(), "invalid_preview_item");
  EXPECT_EQ(normalize_preview_item(json_of(R"({"id":7})")).error(), "invalid_preview_id");
  EXPECT_EQ(normalize_preview_item(json_of(R"({"name":"x"})")).error(), "invalid_preview_id");
}

TEST(LibraryListing, OriginalIdOnlyFromAJsonIntegerInRange) {
  // The way the number is written decides, not its value: 56.0 and 5.6e1 both equal 56 but are
  // floating-point in JSON. 9223372036854775807 is the largest signed 64-bit value; one more, and
  // 2^64 further down, give no value instead of wrapping round.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"56", 56},
      {"-56", -56},
      {"56.0", std::nullopt},
      {"\"56\"", std::nullopt},
      {"5.6e1", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::string listing = R"([{"type":"object","id":"o","originalId":)" + text + "}]";
    auto items = read_library_listing(listing, std::nullopt, std::nullopt);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->front().original_id, expected);
    // The streaming reader and the document-based normalisation must agree on every case.
    EXPECT_EQ(normalize_preview_item(json_of(listing)[0])->original_id, expected);
  }
}

TEST(LibraryListing, NumericObjectIdIsTheSecondDashPiece) {
  // The id is split at its dashes and the second piece must be a whole decimal number, or the
  // result is 0. "object--7" has an empty second piece, while "-42" has an empty first one and
  // gives 42. A leading plus is accepted, but spaces, fractions and trailing letters are not, and
  // a number over the 64-bit maximum gives 0.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"object-1234-extra", 1234},
      {"object-1234", 1234},
      {"object-abc", 0},
      {"object", 0},
      {"object-+7", 7},
      {"object--7", 0},
      {"object-+", 0},
      {"object-", 0},
      {"object-12a", 0},
      {"object- 12", 0},
      {"object-1.5", 0},
      {"-42", 42},
      {"x-9223372036854775807", INT64_MAX},
      {"x-9223372036854775808", 0},
  };
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(numeric_object_id_of(id), expected);
  }
}

// A streaming reader meets each repeated member as it comes, so it must let later ones replace
// earlier ones. "a" loses its text id to an object, "b" ends with type "x", and only "c" ends as
// an object with a text id.
TEST(LibraryListing, DuplicateMembersAndNestedValuesReadLikeAParsedDocument) {
  // The last of repeated members counts, also when it is a nested value.
  EXPECT_EQ(kept_ids(R"([{"type":"object","id":"a","id":{"x":1}},{"type":"object","type":"x","id":"b"},
                         {"type":"x","type":"object","id":"c"}])"),
            (Ids{"c"}));
}

TEST(LibraryListing, AHundredThousandEntriesStreamIntoItems) {
  std::string listing = "[";
  for (int i = 0; i < 100'000; ++i) {
    if (i > 0) listing += ',';
    listing +=
        R"({"type":"object","id":"object-)" + std::to_string(i) +
        R"(","name":"Model","creatorName":"Maker","images":[{"url":"https://x/a.png"}],"description":")" +
        std::string(40, 'd') + "\"}";
  }
  listing += "]";
  auto items = read_library_listing(listing, std::nullopt, std::nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 100'000u);
  // The ids count from 0, so the last of the 100,000 entries is "object-99999"; finding it at the
  // back also shows that listing order is kept.
  EXPECT_EQ(items->back().numeric_object_id, 99'999);
}

TEST(LibraryListingFetch, AListingOverItsCapFailsWithWhatWasTooLarge) {
  std::string listing = "[";
  for (int n = 0; n < 100; ++n) listing += R"({"type":"object","id":")" + std::to_string(n) + R"("},)";
  // Turns the comma after the last entry into the closing bracket. Ten entries of 27 bytes and
  // ninety of 28, plus the opening bracket, make 2791 bytes.
  listing.back() = ']';
  fake::WireServer server;
  // The same body goes out for every request; the framing is picked by the word the test puts into
  // the base URL. Chunked answers announce no length, so there only the count kept while reading
  // can notice the excess.
  ASSERT_TRUE(server.start([&](const fake::WireRequest& request) {
    fake::WireResponse response;
    response.body = listing;
    if (request.target.find("chunked") != std::string::npos)
      response.length = fake::WireResponse::Length::chunked;
    return response;
  }));
  auto client = http::make_curl_client({});
  ASSERT_TRUE(client);
  // Announced or only found out while streaming, the cap holds; a listing within it is read.
  for (const char* framing : {"length", "chunked"}) {
    SCOPED_TRACE(framing);
    ServiceSession session{*client, "http://127.0.0.1:" + std::to_string(server.port()) + "/" + framing, "c"};
    // One byte under the size, 2790, must fail, while the exact size of 2791 must pass: the cap
    // itself is still allowed.
    auto over = fetch_library_listing(session, std::nullopt, std::nullopt, {}, listing.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message,
              "the library listing answer is larger than " + std::to_string(listing.size() - 1) + " B");
    auto within = fetch_library_listing(session, std::nullopt, std::nullopt, {}, listing.size());
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ(within->size(), 100u);
  }
}

}  // namespace
}  // namespace qb::sync
