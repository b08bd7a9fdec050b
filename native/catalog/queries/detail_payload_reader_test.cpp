#include "catalog/queries/detail_payload_reader.hpp"

#include <gtest/gtest.h>

#include "core/contract.hpp"

namespace qb::catalog {
namespace {

TEST(DetailPayloadReader, TakesTopLevelFieldsAndWholeDocuments) {
  struct Case {
    const char* why;
    const char* payload;
    std::optional<std::int64_t> size;
    std::optional<std::string> updated_at;
    std::int64_t numeric_object_id;
    const char* kind;      // JSON text of the expected document
    const char* download;  // JSON text of the expected document
  };
  const std::vector<Case> cases = {
      {"all fields",
       R"({"size":5,"updatedAt":"t","numericObjectId":7,"kind":{"type":"file"},"download":{"id":1}})", 5, "t",
       7, R"({"type":"file"})", R"({"id":1})"},
      // Nested "size" keys of the archive listing are not the file's size.
      {"nested sizes", R"({"kind":{"contents":{"files":[{"path":"a","size":9}]}},"numericObjectId":2})",
       std::nullopt, std::nullopt, 2, R"({"contents":{"files":[{"path":"a","size":9}]}})", "null"},
      // Members nobody reads may hold anything, their keys are not taken for ours.
      {"other members", R"({"x":{"size":9,"kind":1},"y":[{"updatedAt":"u"}],"size":3})", 3, std::nullopt, 0,
       "null", "null"},
      {"scalar documents", R"({"kind":"file","download":[1,2.5,null,true]})", std::nullopt, std::nullopt, 0,
       R"("file")", R"([1,2.5,null,true])"},
      // Fractions, exponents and values past the signed range are no byte counts.
      {"fraction", R"({"size":10.0})", std::nullopt, std::nullopt, 0, "null", "null"},
      {"exponent", R"({"size":1e3})", std::nullopt, std::nullopt, 0, "null", "null"},
      {"too large", R"({"size":9223372036854775808,"numericObjectId":-4})", std::nullopt, std::nullopt, -4,
       "null", "null"},
      {"largest", R"({"size":9223372036854775807})", INT64_MAX, std::nullopt, 0, "null", "null"},
      {"wrong types", R"({"size":"5","updatedAt":5,"numericObjectId":"7"})", std::nullopt, std::nullopt, 0,
       "null", "null"},
      // A repeated key counts with its last value.
      {"repeated keys", R"({"size":5,"size":"x","kind":{"a":1},"kind":2})", std::nullopt, std::nullopt, 0,
       "2", "null"},
      {"not an object", R"([{"size":5}])", std::nullopt, std::nullopt, 0, "null", "null"},
      {"scalar", "5", std::nullopt, std::nullopt, 0, "null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto payload = read_detail_payload(c.payload, std::make_shared<TextBlocks>());
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->size, c.size);
    EXPECT_EQ(payload->updated_at, c.updated_at);
    EXPECT_EQ(payload->numeric_object_id, c.numeric_object_id);
    EXPECT_EQ(payload->kind, raw_json_of(Json::parse(c.kind)));
    EXPECT_EQ(payload->download, raw_json_of(Json::parse(c.download)));
    // Whatever the path, the answer agrees with reading the whole document.
    const Json whole = Json::parse(c.payload);
    if (whole.is_object() && whole.contains("kind")) {
      EXPECT_EQ(payload->kind, raw_json_of(whole["kind"]));
    }
  }
}

TEST(DetailPayloadReader, TextThatIsNotJsonFailsWithTheReadersMessage) {
  for (const char* text : {"{not json", "", "{\"size\":1} trailing", "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    auto payload = read_detail_payload(text, std::make_shared<TextBlocks>());
    ASSERT_FALSE(payload);
    EXPECT_TRUE(payload.error().starts_with("[json.exception.parse_error")) << payload.error();
  }
}

TEST(DetailPayloadReader, DeepDocumentsAreBuiltWithoutRecursion) {
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  // Sliced as stored, and parsed and printed again when a blank keeps it from the stored form.
  for (const std::string& deep : {"{\"kind\":" + nested + "}", "{\"kind\": " + nested + "}"}) {
    auto payload = read_detail_payload(deep, std::make_shared<TextBlocks>());
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->kind.text, nested);
  }
}

// Payloads in the form the index writer stores are sliced, everything else parsed and printed: the
// two ways must give the same answer for every text, so the table holds texts that sit just on
// either side of the stored form.
TEST(DetailPayloadReader, SlicingAndParsingAgree) {
  std::vector<std::string> payloads = {
      std::string(
          R"({"download":{"id":12,"scheme":"archive_id"},"kind":{"contents":{"files":[{"path":"a/b.stl",)") +
          R"("size":9}],"status":"available"},"type":"archive"},"numericObjectId":42,"size":1234,)" +
          R"("updatedAt":"2024-03-01"})",
      R"({"kind":{"name":"say \"hi\" \\ back"},"updatedAt":"q\"uote"})",
      R"({"updatedAt":"\\"})",                            // nothing but an escape
      R"({"updatedAt":"\"2024-03-01T00:00:00\\"})",       // escapes at both ends
      R"({"kind":[1,-12,123456789,12345678901234567]})",  // digits on either side of a word's edge
      R"({"kind":[12345678,-1234567.5]})",
      R"({"kind":[123456789e2]})",
      R"({"kind":[1234567890123456789]})",
      R"({"kind":[-]})",
      R"({"kind":[tru,nul]})",
      R"({"kind":{"a":1,}})",
      R"({"kind":[1,]})",
      R"({"kind":{"a"1}})",
      R"({"kind":{"a":1]})",
      R"({"kind":[1}})",
      "{\"kind\":[\"a\",\"\x80\"]}",
      "{\"kind\":{\"name\":\"caf\u00e9 \u732b \U0001F409\"},\"size\":-7}",
      R"({"kind":{"b":1,"a":2}})",                       // keys out of order inside
      R"({"size":1,"kind":{"type":"file"}})",            // keys out of order at the top
      R"({"kind":{"a":1,"a":2}})",                       // a repeated key
      R"({"kind":[1, 2]})",                              // white space
      R"({"kind":"line\nbreak","updatedAt":"tab\tx"})",  // escapes printed differently
      R"({"kind":"\u0041\/"})",                          // escapes that print as plain characters
      R"({"kind":[-0,0,01]})",                           // numbers the printer writes otherwise
      R"({"kind":[1.0,2e3,-0.5]})",
      R"({"kind":123456789012345678,"size":1234567890123456789})",
      R"({"kind":{},"download":[],"size":0})",
      R"({"kind":[[],{},[{}],{"a":[]}]})",
      R"({"kind":true,"download":false,"numericObjectId":null})",
      R"({})",
      R"({"a":1})",
      // Strings are skipped a word at a time: what ends a run of plain bytes, on either side of
      // a word's edge.
      R"({"kind":{"name":"a plain name longer than a word","x":"0123456\"89abcdef"}})",
      R"({"kind":["01234567\\9abcdef","0123456\\89abcdef","0123456789abcde\""]})",
      "{\"kind\":\"abcdefghij\x7fklmnop\"}",                         // DEL is a plain character
      "{\"kind\":\"abcdefghijklm\xc3\xa9nopq\xe7\x8c\xabrstuvw\"}",  // characters of several bytes
      "{\"kind\":\"abcdefghij\tklmnop\"}",                           // a raw control character: no JSON
      "{\"kind\":\"abcdefghijklm\xc3nopqrstu\"}",                    // a broken character: no JSON
      "{\"kind\":\"abcdefghijklmnopqrstuvwxyz",                      // a string that never ends
      R"({"kind":{"abcdefghij\"k":1}})",                             // an escape inside a key
      R"({"kind":{"abcdefghijB":1,"abcdefghijA":2}})",               // keys out of order past a word
      R"({"kind":{"abcdefghijA":1,"abcdefghijB":2}})",
      R"({"kind":{"a":1,"ab":2,"b":{"\u00e9":1,"z":2}}})",
  };
  // Nesting around the depth the slicing tracks without allocating.
  for (const int depth : {63, 64, 65}) {
    payloads.push_back("{\"kind\":" + std::string(static_cast<std::size_t>(depth), '[') + "1" +
                       std::string(static_cast<std::size_t>(depth), ']') + ",\"size\":3}");
  }
  for (const std::string& text : payloads) {
    SCOPED_TRACE(text);
    auto sliced = read_detail_payload(text, std::make_shared<TextBlocks>());
    auto parsed = read_detail_payload_by_parsing(text);
    ASSERT_EQ(sliced.has_value(), parsed.has_value());
    if (!parsed) {
      EXPECT_EQ(sliced.error(), parsed.error());
      continue;
    }
    EXPECT_EQ(sliced->size, parsed->size);
    EXPECT_EQ(sliced->updated_at, parsed->updated_at);
    EXPECT_EQ(sliced->numeric_object_id, parsed->numeric_object_id);
    EXPECT_EQ(sliced->kind, parsed->kind);
    EXPECT_EQ(sliced->download, parsed->download);
  }
}

// The fast way must keep working for what the index writer stores, not only agree when it gives
// up: its documents are kept in the answer's shared blocks, parsed ones are printed on their own.
TEST(DetailPayloadReader, StoredDocumentsAreSlicedIntoTheSharedBlocks) {
  const std::vector<std::string> stored = {
      std::string(R"({"download":{"id":100,"scheme":"archive_id"},"fileName":"file_0.zip","kind":)") +
          R"({"contents":{"files":[{"path":"models/part_0.stl","size":100000},)" +
          R"({"path":"models/part_1.stl","size":100001}],"type":"available"},"type":"archive"},)" +
          R"("numericObjectId":1,"objectId":"1","pack":"Pack 1","producer":"Producer 0",)" +
          R"("size":39613536,"updatedAt":"2024-02-02T00:00:00Z"})",
      R"({"download":{"url":"https://example.com/a\"b"},"kind":{"type":"file"},"size":-1})",
      "{\"download\":null,\"kind\":{\"name\":\"caf\u00e9\",\"x\":[true,false,null,0]}}",
  };
  for (const std::string& text : stored) {
    SCOPED_TRACE(text);
    const auto texts = std::make_shared<TextBlocks>();
    auto payload = read_detail_payload(text, texts);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->kind.keeper.get(), texts.get());
    EXPECT_EQ(payload->download.keeper.get(), texts.get());
    auto parsed = read_detail_payload_by_parsing(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(payload->kind, parsed->kind);
    EXPECT_EQ(payload->download, parsed->download);
    EXPECT_EQ(payload->updated_at, parsed->updated_at);
    EXPECT_EQ(payload->size, parsed->size);
  }
}

}  // namespace
}  // namespace qb::catalog
