/*
 * Pins down both readers through their public functions: the strict one with a table of documents
 * that each break a single rule, the merging one with a detail and two files whose values all
 * differ, so that each expected value reveals its source. The tests share only the builder for a
 * valid downloadable document. Variants are made from copies, which keeps one case from affecting
 * the next.
 */
#include "catalog/index/object_index_fields.hpp"

#include <gtest/gtest.h>

namespace qb::catalog {
namespace {

// Builds a document with every required field in its accepted type. The file name is fixed, so
// tests that need another one must overwrite it.
Json file(const char* object_id, const char* producer, const char* pack, std::int64_t numeric_id) {
  return Json{{"objectId", object_id},
              {"producer", producer},
              {"pack", pack},
              {"fileName", "a.zip"},
              {"numericObjectId", numeric_id}};
}

TEST(ReadDownloadableColumns, NamesTheFirstFieldAtFault) {
  // Valid for object "7", so each case below fails only through the one change made to it.
  const Json good = file("7", "Acme", "Pack", 7);
  // Replaces or adds one field in a copy; `good` stays intact for the following cases.
  const auto with = [&](const char* key, Json value) {
    Json doc = good;
    doc[key] = std::move(value);
    return doc;
  };
  // Covers absence, which takes a different path from a wrong type: the lookup finds no key at
  // all, rather than a value that is then refused.
  const auto without = [&](const char* key) {
    Json doc = good;
    doc.erase(key);
    return doc;
  };
  struct Case {
    const char* why;
    Json document;
    const char* error;
  };
  // The first case wraps the valid document in an array, showing that the outer shape is checked
  // and the content is not searched for. The oversized id is one above the largest signed 64-bit
  // value and needs the ULL suffix to be stored as an unsigned number.
  const Case cases[] = {
      {"not an object", Json::array({good}), "invalid_downloadable_entry"},
      {"object id missing", without("objectId"), "invalid_downloadable_object_id"},
      {"object id a number", with("objectId", 7), "invalid_downloadable_object_id"},
      // a file of another object must never be filed under this one
      {"object id of another object", with("objectId", "8"), "mismatched_object_id"},
      {"object id differs only in case or padding", with("objectId", "7 "), "mismatched_object_id"},
      {"producer null", with("producer", nullptr), "invalid_downloadable_producer"},
      {"pack missing", without("pack"), "invalid_downloadable_pack"},
      {"file name a list", with("fileName", Json::array()), "invalid_downloadable_file_name"},
      {"numeric id missing", without("numericObjectId"), "missing numericObjectId in downloadable payload"},
      // 12.0 and "12" look like ids but are not integers
      {"numeric id fractional form", with("numericObjectId", 12.0),
       "missing numericObjectId in downloadable payload"},
      {"numeric id as text", with("numericObjectId", "12"),
       "missing numericObjectId in downloadable payload"},
      // beyond 64 bits it would wrap into another object's id
      {"numeric id too large", with("numericObjectId", 9223372036854775808ULL),
       "missing numericObjectId in downloadable payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto columns = read_downloadable_columns(c.document, "7");
    // Must come before `error()` is read, which is meaningful only on a failed result. It ends the
    // whole test, so cases after an unexpected success do not run.
    ASSERT_FALSE(columns.has_value());
    EXPECT_EQ(columns.error(), c.error);
  }
  // checks run in order: a bad producer is reported before a bad file name
  Json both = good;
  // The object id is left valid, otherwise its own error would come first and hide the order being
  // tested.
  both["producer"] = 1;
  both["fileName"] = 2;
  EXPECT_EQ(read_downloadable_columns(both, "7").error(), "invalid_downloadable_producer");
}

TEST(ReadDownloadableColumns, ReadsTheColumns) {
  // Uses the edges of what is accepted: an empty pack is still text, and a negative id is still an
  // integer.
  auto columns = read_downloadable_columns(file("7", "Acme", "", -5), "7");
  ASSERT_TRUE(columns.has_value()) << columns.error();
  EXPECT_EQ(columns->producer, "Acme");
  EXPECT_EQ(columns->pack, "");
  EXPECT_EQ(columns->file_name, "a.zip");
  EXPECT_EQ(columns->numeric_object_id, -5);
}

TEST(DeriveObjectIndexFields, DetailAndFirstFileDecide) {
  // Filled by position in member order: object id, producer, pack, file name, numeric id. The
  // first four are all strings, so swapping two of them in the struct would still compile.
  const DownloadableColumns first{"1", "Acme", "Pack A", "a.zip", 11};
  const DownloadableColumns second{"1", "Other", "Pack B", "b.zip", 12};
  // The id 99 differs from the files' 11 and 12, and the second image has its own URL, so a wrong
  // pick shows up. The tags mix in a number and a null to be dropped and repeat "Fantasy" to be
  // kept.
  const Json detail = Json::parse(R"({"id": 99, "name": "Orc", "description": "green",
      "tags": ["Fantasy", 3, null, "orcs", "Fantasy"],
      "images": [{"thumbnail": {"url": "http://t/1.png"}}, {"thumbnail": {"url": "http://t/2.png"}}],
      "designer": {"name": "Designer", "username": "designer1"}})");

  // The order matters: only the first element supplies producer, pack and the fallback id.
  const DownloadableColumns files[] = {first, second};
  auto fields = derive_object_index_fields(detail, files);
  EXPECT_EQ(fields.producer, "Acme");
  EXPECT_EQ(fields.pack, "Pack A");
  EXPECT_EQ(fields.numeric_id, 99);
  EXPECT_EQ(fields.name, "Orc");
  EXPECT_EQ(fields.description, "green");
  EXPECT_EQ(fields.thumbnail_url, "http://t/1.png");
  EXPECT_EQ(fields.tags, (std::vector<std::string>{"Fantasy", "orcs", "Fantasy"}));

  // without files the designer is the producer, by name before user name
  auto no_files = derive_object_index_fields(detail, {});
  EXPECT_EQ(no_files.producer, "Designer");
  EXPECT_EQ(no_files.pack, "");
  Json username_only = detail;
  // A null name is present but not text, so the lookup goes on to the username.
  username_only["designer"] = Json{{"name", nullptr}, {"username", "designer1"}};
  EXPECT_EQ(derive_object_index_fields(username_only, {}).producer, "designer1");
  Json no_designer = detail;
  // Here the designer key exists with a null value; both text lookups on it find nothing, which
  // leaves the producer empty.
  no_designer["designer"] = nullptr;
  EXPECT_EQ(derive_object_index_fields(no_designer, {}).producer, "");

  // a detail id that is not an integer falls back to the first file's id
  Json text_id = detail;
  text_id["id"] = "99";
  EXPECT_EQ(derive_object_index_fields(text_id, files).numeric_id, 11);

  // without a detail: no name, description, thumbnail or tags, id from the first file
  auto bare = derive_object_index_fields(std::nullopt, files);
  EXPECT_EQ(bare.numeric_id, 11);
  EXPECT_EQ(bare.name, "");
  EXPECT_FALSE(bare.thumbnail_url.has_value());
  EXPECT_TRUE(bare.tags.empty());
  // With neither source the id keeps its default of 0.
  EXPECT_EQ(derive_object_index_fields(std::nullopt, {}).numeric_id, 0);

  // odd shapes give nothing rather than failing
  auto odd = derive_object_index_fields(Json::parse(R"({"images": [{"thumbnail": null}], "tags": "x",
      "name": 5})"),
                                        {});
  // The thumbnail key is found but holds null, so the URL lookup inside it comes back empty. A tag
  // list given as plain text is not split or wrapped into a tag, and the number 5 is not converted
  // to a name.
  EXPECT_FALSE(odd.thumbnail_url.has_value());
  EXPECT_TRUE(odd.tags.empty());
  EXPECT_EQ(odd.name, "");
}

}  // namespace
}  // namespace qb::catalog
