/*
 * Checks the normalised detail document as compact JSON text, which pins member names, order and
 * values at once. The cases go from an empty object through a full service answer to single
 * malformed members and answers that are not objects.
 */
#include "sync/object_detail.hpp"

#include <gtest/gtest.h>

namespace qb::sync {
namespace {

// Gives "none" when there is no detail; that is not valid JSON, so it cannot be mistaken for a
// document.
std::string normalized(std::string_view document) {
  auto value = parse_json(document);
  EXPECT_TRUE(value) << document;
  auto detail = normalize_object_detail(*value);
  return detail ? to_compact(*detail) : "none";
}

TEST(ObjectDetail, EmptyDocumentGivesEveryMemberWithItsDefault) {
  EXPECT_EQ(
      normalized("{}"),
      R"({"categories":[],"description":null,"descriptionHtml":null,"designer":null,"id":0,"images":[],)"
      R"("license":null,"name":"","price":null,"printingDetails":null,"printingDetailsHtml":null,)"
      R"("publishedAt":null,"tags":[],"url":""})");
}

TEST(ObjectDetail, ServiceValuesAreCopiedUnderTheirCamelCaseNames) {
  // Of the category items only "Fantasy" and "Minis" remain: the others lack a name, have a number
  // for one, or are not objects. "tags" keeps its 5, since only the array itself is checked and
  // not its elements. Nested objects come out with their keys sorted, as in "designer", and the
  // camelCase members sent along do not replace the snake_case values.
  EXPECT_EQ(
      normalized(R"({"id":4242,"name":"Cave Troll","url":"https://example.com/o/4242","description":"Big.",
        "description_html":"<p>Big.</p>","printing_details":"No supports","printing_details_html":"<b>No</b>",
        "published_at":"2024-03-01T10:00:00Z","license":{"name":"CC"},"tags":["troll",5],
        "designer":{"username":"forge","name":"Forge","profileUrl":"u","avatarUrl":null,"bio":null},
        "price":{"currency":"EUR","symbol":"€","value":"4.00"},
        "images":[{"thumbnail":{"url":"t","width":1,"height":null},"standard":null,"large":null,"original":null}],
        "categories":{"items":[{"name":"Fantasy"},{"id":2},{"name":3},"x",{"name":"Minis"}]},
        "descriptionHtml":"ignored","printingDetailsHtml":"ignored","publishedAt":"ignored"})"),
      R"({"categories":["Fantasy","Minis"],"description":"Big.","descriptionHtml":"<p>Big.</p>",)"
      R"("designer":{"avatarUrl":null,"bio":null,"name":"Forge","profileUrl":"u","username":"forge"},"id":4242,)"
      R"("images":[{"large":null,"original":null,"standard":null,"thumbnail":{"height":null,"url":"t","width":1}}],)"
      R"("license":{"name":"CC"},"name":"Cave Troll","price":{"currency":"EUR","symbol":"€","value":"4.00"},)"
      R"("printingDetails":"No supports","printingDetailsHtml":"<b>No</b>","publishedAt":"2024-03-01T10:00:00Z",)"
      R"("tags":["troll",5],"url":"https://example.com/o/4242"})");
}

TEST(ObjectDetail, MalformedMembersTakeTheirDefaults) {
  struct Case {
    std::string_view document;
    std::string_view member;
    std::string_view expected;
  };
  // "id" and "description" keep whatever the service sent, null included, while "name", "url",
  // "tags" and "images" insist on their type. The last case has only the camelCase spelling, which
  // is not read, so the member is null.
  const Case cases[] = {
      {R"({"id":null})", "id", "null"},
      {R"({"id":"4242"})", "id", R"("4242")"},
      {R"({"name":null})", "name", R"("")"},
      {R"({"name":7})", "name", R"("")"},
      {R"({"url":["x"]})", "url", R"("")"},
      {R"({"description":""})", "description", R"("")"},
      {R"({"description":null})", "description", "null"},
      {R"({"tags":"troll"})", "tags", "[]"},
      {R"({"images":{"thumbnail":null}})", "images", "[]"},
      {R"({"categories":["Fantasy"]})", "categories", "[]"},
      {R"({"categories":{"items":{"name":"Fantasy"}}})", "categories", "[]"},
      {R"({"descriptionHtml":"<p>x</p>"})", "descriptionHtml", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Json detail = *normalize_object_detail(*parse_json(c.document));
    // A malformed member is replaced and not dropped, so the count stays at fourteen.
    EXPECT_EQ(detail.size(), 14u);
    EXPECT_EQ(to_compact(detail.at(std::string(c.member))), c.expected);
  }
}

TEST(ObjectDetail, OnlyAnObjectGivesADetail) {
  for (std::string_view document : {"[]", R"("text")", "null", "5"}) {
    SCOPED_TRACE(document);
    EXPECT_EQ(normalized(document), "none");
  }
}

}  // namespace
}  // namespace qb::sync
