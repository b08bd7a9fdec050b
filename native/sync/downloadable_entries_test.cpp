/*
 * Checks read_downloadable_entries by feeding it handwritten answers and comparing what comes back
 * as exact text. The tests reach it mainly through entry_texts, which also checks that every
 * stored text survives a parse and a print unchanged; schemes builds on that and keeps just the
 * download part, for tests about selection and order. The library item is the same constant
 * throughout, so expected texts differ only in what the answer supplied. Failing answers are
 * compared with the parser's own error instead of a fixed message.
 */
#include "sync/downloadable_entries.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sync/service_numbers.hpp"

namespace qb::sync {
namespace {

// Filling the item in a function lets kItem be const although its fields are assigned one by one.
// The values come back in the stored texts under other names: name as "pack", creator_name as
// "producer", id as "objectId".
LibraryPreviewItem make_item() {
  LibraryPreviewItem item;
  item.id = "object-77";
  item.name = "Cave Troll";
  item.creator_name = "Forge";
  item.numeric_object_id = 77;
  return item;
}
// Changing a value here means changing the expected texts too, since they spell these values out.
const LibraryPreviewItem kItem = make_item();

// The stored texts, each checked to be exactly the compact print of the document it holds.
std::vector<std::string> entry_texts(std::string_view downloadables) {
  std::vector<std::string> texts;
  auto entries = read_downloadable_entries(downloadables, kItem);
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed read
  // is recorded here and then yields an empty list, so a case that expects no entries still fails
  // on it.
  EXPECT_TRUE(entries) << downloadables;
  if (!entries) return texts;
  for (const catalog::DownloadableEntry& entry : *entries) {
    // Equality holds only when the entry was written without spare spaces and with its members in
    // the order in which Json prints them.
    EXPECT_EQ(to_compact(*parse_json(entry.text)), entry.text);
    texts.push_back(entry.text);
  }
  return texts;
}

// The download scheme of each entry, compact.
std::vector<std::string> schemes(std::string_view downloadables) {
  std::vector<std::string> out;
  // Going through entry_texts means the tests that look at schemes alone get the round-trip check
  // as well.
  for (const std::string& text : entry_texts(downloadables))
    out.push_back(to_compact(parse_json(text)->at("download")));
  return out;
}

using Texts = std::vector<std::string>;

// The first answer covers three conversions: the size text "1048576" becomes a number, a file
// without a size gets null, and the unknown member "extra" is dropped.
TEST(DownloadableEntries, StoredTextsHaveTheirMembersSortedByName) {
  EXPECT_EQ(
      entry_texts(R"({"archives":[{"name":"troll.zip","id":11,"size":"1048576","updatedAt":"2024-05-01",
      "extractedFiles":[{"path":"troll/body.stl","size":"12"},{"path":"troll/readme.txt"}],"extra":1}]})"),
      Texts{
          R"({"download":{"id":11,"scheme":"archive_id"},"fileName":"troll.zip","kind":{"contents":{"files":[)"
          R"({"path":"troll/body.stl","size":12},{"path":"troll/readme.txt","size":null}],"status":"available"},)"
          R"("type":"archive"},"numericObjectId":77,"objectId":"object-77","pack":"Cave Troll","producer":"Forge",)"
          R"("size":1048576,"updatedAt":"2024-05-01"})"});
  // A part has no "contents" under its kind. Its absent size is stored as null, while an update
  // time that is an object is kept as it stands.
  EXPECT_EQ(
      entry_texts(R"({"parts":[{"name":"base.stl","id":3,"updatedAt":{"at":1}}]})"),
      Texts{
          R"({"download":{"id":3,"scheme":"file_id"},"fileName":"base.stl","kind":{"type":"file"},)"
          R"("numericObjectId":77,"objectId":"object-77","pack":"Cave Troll","producer":"Forge","size":null,)"
          R"("updatedAt":{"at":1}})"});
}

// The stored texts of awkward answers, whole: a member written twice counts by its last value at
// every level, elements that are not objects or lack what names them are passed over, and
// values of any shape are printed as a parsed document prints them.
TEST(DownloadableEntries, AwkwardAnswersKeepTheirStoredTexts) {
  // These members depend on the item alone. Sorting by name puts them after "kind" and before
  // "size", so each expected text is a case's own start, this tail, then size and update time.
  const std::string tail =
      R"("numericObjectId":77,"objectId":"object-77","pack":"Cave Troll","producer":"Forge",)";
  struct Case {
    std::string_view name;
    std::string_view downloadables;
    Texts expected;
  };
  // A later value wins even when it is worse: size "1" followed by "x" gives null, not 1. The same
  // holds for whole lists, so "archives" written first with an element and then as [] or null
  // counts as no archives, and the parts appear. Paths inside one archive are not reduced to one
  // each: "r" is listed twice, with sizes 4 and 6. Nested objects are there to show that a "name"
  // or "path" deeper down is not mistaken for the element's own.
  const Case cases[] = {
      {"members written twice",
       R"({"archives":[{"name":"a","name":"b","id":1,"id":2,"size":"1","size":"x","updatedAt":"u",
           "updatedAt":null,"extractedFiles":[{"path":"p"}],"extractedFiles":[{"path":"q","path":"r",
           "size":"3","size":"4"},{"path":"s","size":"5"},{"path":"r","size":"6"}]}]})",
       {R"({"download":{"id":2,"scheme":"archive_id"},"fileName":"b","kind":{"contents":{"files":[)"
        R"({"path":"r","size":4},{"path":"s","size":5},{"path":"r","size":6}],"status":"available"},)"
        R"("type":"archive"},)" +
        tail + R"("size":null,"updatedAt":null})"}},
      {"lists written twice",
       R"({"parts":[{"name":"x","id":9}],"archives":[{"name":"a","id":1}],"archives":[],
           "parts":[{"name":"p","id":1},{"name":"p again","id":1}]})",
       {R"({"download":{"id":1,"scheme":"file_id"},"fileName":"p","kind":{"type":"file"},)" + tail +
        R"("size":null,"updatedAt":null})"}},
      {"elements that are no objects or lack an id",
       R"({"archives":["x",1,null,[],{"id":3},{"name":"n"},{"name":"m","id":null,
           "extractedFiles":[7,{"path":"ok","size":"+2"},{"path":null}]}]})",
       {R"({"download":{"name":"n","scheme":"archive_name"},"fileName":"n","kind":{"contents":)"
        R"({"status":"unavailable"},"type":"archive"},)" +
            tail + R"("size":null,"updatedAt":null})",
        R"({"download":{"name":"m","scheme":"archive_name"},"fileName":"m","kind":{"contents":)"
        R"({"files":[{"path":"ok","size":2}],"status":"available"},"type":"archive"},)" +
            tail + R"("size":null,"updatedAt":null})"}},
      {"escapes, numbers and nested update times",
       R"({"parts":[{"name":"tab\t \"q\" \u00e9 \u0001 / \ud83d\ude00","id":-7,"size":"+12","updatedAt":1e7}],
           "pdfs":[{"name":"d","id":5,"updatedAt":{"b":[1.5,true,{"z":{},"y":[]}],"a":-0.0}}]})",
       {R"({"download":{"id":-7,"scheme":"file_id"},"fileName":"tab\t \"q\" é \u0001 / 😀",)"
        R"("kind":{"type":"file"},)" +
            tail + R"("size":12,"updatedAt":10000000.0})",
        R"({"download":{"id":5,"scheme":"pdf_original"},"fileName":"d","kind":{"type":"file"},)" + tail +
            R"("size":null,"updatedAt":{"a":-0.0,"b":[1.5,true,{"y":[],"z":{}}]}})"}},
      {"nested values where names, ids, sizes and paths are read",
       R"({"archives":[[{"name":"in a list"}],{"name":{"n":"x"},"id":1},{"name":"a","id":[2],"size":{"s":"3"},
           "extractedFiles":[[{"path":"nested"}],{"path":{"p":"x"}},{"path":"f","size":["4"],"x":{"path":"g"}}],
           "other":{"name":"b","extractedFiles":[]}}]})",
       {R"({"download":{"name":"a","scheme":"archive_name"},"fileName":"a","kind":{"contents":{"files":[)"
        R"({"path":"f","size":null}],"status":"available"},"type":"archive"},)" +
        tail + R"("size":null,"updatedAt":null})"}},
      {"an update time with members written twice, and files listed under a part",
       R"({"parts":[{"name":"p","id":1,"updatedAt":{"a":1,"a":{"b":[{"c":2,"c":3}]}},"extractedFiles":[{"path":"x"}]}]})",
       {R"({"download":{"id":1,"scheme":"file_id"},"fileName":"p","kind":{"type":"file"},)" + tail +
        R"("size":null,"updatedAt":{"a":{"b":[{"c":3}]}}})"}},
      {"archives written as an object, then as a list",
       R"({"archives":{"name":"a","id":1},"pdfs":[{"name":"d","id":2}],"archives":[{"name":"b","id":3}]})",
       {R"({"download":{"id":3,"scheme":"archive_id"},"fileName":"b","kind":{"contents":{"status":"unavailable"},)"
        R"("type":"archive"},)" +
        tail + R"("size":null,"updatedAt":null})"}},
      {"archives written as a list, then as null",
       R"({"archives":[{"name":"a","id":1}],"archives":null,"parts":[{"name":"p","id":2}]})",
       {R"({"download":{"id":2,"scheme":"file_id"},"fileName":"p","kind":{"type":"file"},)" + tail +
        R"("size":null,"updatedAt":null})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry_texts(c.downloadables), c.expected);
  }
}

TEST(DownloadableEntries, AnswersThatAreNoJsonFailAsTheParserSays) {
  // The brackets balance, so the text is well formed and can fail only for its nesting, 300 levels
  // deep.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // The answer with a zero byte needs its explicit length of 5. Built from the pointer alone, the
  // string would end at the zero byte and leave a valid "{}".
  const std::string answers[] = {
      "",   "{", R"({"archives":[})", R"({"archives":[]} x)", "{\"a\":\"\xff\"}", std::string("{}\0{}", 5),
      deep,
  };
  for (const std::string& answer : answers) {
    // The trace is cut to 20 bytes to keep the 600 brackets of the deep answer out of the output.
    SCOPED_TRACE(answer.substr(0, 20));
    const auto entries = read_downloadable_entries(answer, kItem);
    // ASSERT stops here on an unexpected success, because the next line reads an error that would
    // not exist.
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error(), parse_json(answer).error());
  }
}

TEST(DownloadableEntries, ArchivesFirstAndPartsOnlyWithoutArchives) {
  struct Case {
    std::string_view name;
    std::string_view downloadables;
    // Holds just the download schemes, not whole stored texts as in the awkward answers above.
    Texts expected;
  };
  // What counts as a duplicate is scheme and value together: id 4 as a part and id 4 as a pdf both
  // stay, while two archives named "a" without a usable id share one archive_name and give one
  // entry. The id 9223372036854775808 is one more than a signed 64-bit integer holds, so that
  // archive goes by its name. An archive with an id but no name gives no entry, yet it still keeps
  // the parts from being listed.
  const Case cases[] = {
      {"archives hide pdfs",
       R"({"archives":[{"name":"a","id":11},{"name":"b","id":12}],"pdfs":[{"name":"p","id":1}]})",
       {R"({"id":11,"scheme":"archive_id"})", R"({"id":12,"scheme":"archive_id"})"}},
      {"an archive without name still hides parts",
       R"({"archives":[{"id":11}],"parts":[{"name":"p","id":1}]})",
       {}},
      {"empty archives list parts then pdfs",
       R"({"archives":[],"pdfs":[{"name":"d","id":2}],"parts":[{"name":"p","id":1}]})",
       {R"({"id":1,"scheme":"file_id"})", R"({"id":2,"scheme":"pdf_original"})"}},
      {"archives not a list",
       R"({"archives":{"name":"a"},"parts":[{"name":"p","id":1}]})",
       {R"({"id":1,"scheme":"file_id"})"}},
      {"same name without id once",
       R"({"archives":[{"name":"a"},{"name":"a","id":"x"}]})",
       {R"({"name":"a","scheme":"archive_name"})"}},
      {"same id once, first wins",
       R"({"archives":[{"name":"a","id":5},{"name":"b","id":5}]})",
       {R"({"id":5,"scheme":"archive_id"})"}},
      {"ids that are no integers name the archive",
       R"({"archives":[{"name":"f","id":7.5},{"name":"t","id":"7"},{"name":"big","id":9223372036854775808},{"name":"n","id":-3}]})",
       {R"({"name":"f","scheme":"archive_name"})", R"({"name":"t","scheme":"archive_name"})",
        R"({"name":"big","scheme":"archive_name"})", R"({"id":-3,"scheme":"archive_id"})"}},
      {"parts need a name and an integer id",
       R"({"parts":[{"name":"no id"},{"id":4},{"name":"frac","id":4.5},{"name":"ok","id":4},{"name":"dup","id":4},"x"],
           "pdfs":[{"name":"same id other scheme","id":4}]})",
       {R"({"id":4,"scheme":"file_id"})", R"({"id":4,"scheme":"pdf_original"})"}},
      {"an error object lists nothing", R"({"message":"not found"})", {}},
      {"a list lists nothing", R"([{"name":"a","id":1}])", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(schemes(c.downloadables), c.expected);
  }
}

TEST(DownloadableEntries, SizesOnlyFromTextsOfDigits) {
  // The first text of a pair is raw JSON, quotes included, and the second is the printed result. A
  // bare number 1048576 therefore differs from the text "1048576" and gives null. One sign is
  // accepted before the digits, but a sign alone, a space or a point is not. The last two pairs
  // sit on either side of the largest signed 64-bit value.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("1048576")", "1048576"},
      {"1048576", "null"},
      {R"("+5")", "5"},
      {R"("-5")", "-5"},
      {R"("1 048 576")", "null"},
      {R"("1.5")", "null"},
      {R"("")", "null"},
      {R"("+")", "null"},
      {R"(" 5")", "null"},
      {"null", "null"},
      {R"("9223372036854775807")", "9223372036854775807"},
      {R"("9223372036854775808")", "null"},
  };
  for (const auto& [size, expected] : cases) {
    SCOPED_TRACE(size);
    // The size is pasted in unquoted, which lets a case supply a text, a number or null.
    const auto texts =
        entry_texts(std::string(R"({"archives":[{"name":"a","extractedFiles":[{"path":"p","size":)") +
                    std::string(size) + "}]}]}");
    // The check must stop the test on failure, since texts[0] does not exist in an empty list.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(to_compact(parse_json(texts[0])->at("kind").at("contents").at("files").at(0).at("size")),
              expected);
  }
  // Calls the number conversion directly with a null value, which must give null rather than fail.
  EXPECT_EQ(json_to_i64(nullptr), Json(nullptr));
}

TEST(DownloadableEntries, ArchiveContentsKnownOnlyFromAList) {
  // An empty list and a missing one mean different things: [] says the archive is known to hold no
  // files, while null, an object or no member says its contents are unknown. Unusable elements do
  // not change that, so the last list stays available with just "ok" in it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"name":"a"})", R"({"status":"unavailable"})"},
      {R"({"name":"a","extractedFiles":null})", R"({"status":"unavailable"})"},
      {R"({"name":"a","extractedFiles":{"path":"x"}})", R"({"status":"unavailable"})"},
      {R"({"name":"a","extractedFiles":[]})", R"({"files":[],"status":"available"})"},
      {R"({"name":"a","extractedFiles":[{"size":"1"},{"path":5},"x",{"path":"ok"}]})",
       R"({"files":[{"path":"ok","size":null}],"status":"available"})"},
  };
  for (const auto& [archive, contents] : cases) {
    SCOPED_TRACE(archive);
    const auto texts = entry_texts(std::string(R"({"archives":[)") + std::string(archive) + "]}");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(to_compact(parse_json(texts[0])->at("kind").at("contents")), contents);
  }
}

// Guards against entries being cut short or capped, using a name of 1000 characters and 10,000
// files in one archive.
TEST(DownloadableEntries, LargeAndOddArchivesAreListedWhole) {
  std::string files;
  // The comma goes before each element except the first, so the joined text has no trailing comma,
  // which JSON would refuse.
  for (int i = 0; i < 10'000; ++i)
    files += (i ? "," : "") + std::string(R"({"path":"f/)") + std::to_string(i) + R"(.stl","size":"9"})";
  const std::string long_name(1000, 'n');
  const auto texts = entry_texts(R"({"archives":[{"name":")" + long_name + R"(","id":1,"extractedFiles":[)" +
                                 files + "]}]}");
  ASSERT_EQ(texts.size(), 1u);
  const Json entry = *parse_json(texts[0]);
  EXPECT_EQ(entry["fileName"], long_name);
  EXPECT_EQ(entry["kind"]["contents"]["files"].size(), 10'000u);
}

}  // namespace
}  // namespace qb::sync
