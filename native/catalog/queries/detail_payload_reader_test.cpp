#include "catalog/queries/detail_payload_reader.hpp"

#include <gtest/gtest.h>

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
    auto payload = read_detail_payload(c.payload);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->size, c.size);
    EXPECT_EQ(payload->updated_at, c.updated_at);
    EXPECT_EQ(payload->numeric_object_id, c.numeric_object_id);
    EXPECT_EQ(payload->kind, Json::parse(c.kind));
    EXPECT_EQ(payload->download, Json::parse(c.download));
    // Whatever the path, the answer agrees with reading the whole document.
    const Json whole = Json::parse(c.payload);
    if (whole.is_object() && whole.contains("kind")) {
      EXPECT_EQ(payload->kind, whole["kind"]);
    }
  }
}

TEST(DetailPayloadReader, TextThatIsNotJsonFailsWithTheReadersMessage) {
  for (const char* text : {"{not json", "", "{\"size\":1} trailing", "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    auto payload = read_detail_payload(text);
    ASSERT_FALSE(payload);
    EXPECT_TRUE(payload.error().starts_with("[json.exception.parse_error")) << payload.error();
  }
}

TEST(DetailPayloadReader, DeepDocumentsAreBuiltWithoutRecursion) {
  const std::string deep = "{\"kind\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto payload = read_detail_payload(deep);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_TRUE(payload->kind.is_array());
}

}  // namespace
}  // namespace qb::catalog
