#include "catalog/search/search_candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "catalog/testing/index_test_fixture.hpp"
#include "core/log.hpp"
#include "testing/log_capture.hpp"

namespace qb::catalog {
namespace {

using testing::IndexFixture;
using testing::object_with;
using testing::unit_vector;

ObjectIds sorted(ObjectIds ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

using qb::testing::LogCapture;

class SearchCandidatesTest : public IndexFixture {
 protected:
  // Query texts embed to fixed vectors; anything else fails like a missing model.
  TextEmbedder embedder(std::map<std::string, std::vector<float>> vectors) {
    return [vectors = std::move(vectors)](std::string_view text) -> Result<std::vector<float>> {
      const auto it = vectors.find(std::string(text));
      if (it == vectors.end()) return fail("ort load model models/model.onnx: no such file");
      return it->second;
    };
  }

  std::optional<ObjectIds> resolve(const std::string& search, std::vector<std::string> tags = {},
                                   bool show_hidden = false, const TextEmbedder& embed = {}) {
    FilterRequest filter;
    filter.search = search;
    filter.tags = std::move(tags);
    filter.show_hidden = show_hidden;
    auto ids = resolve_candidate_ids(db(), embed, filter);
    EXPECT_TRUE(ids.has_value()) << ids.error();
    return ids ? *ids : std::nullopt;
  }

  ObjectIds fts(const std::string& text) {
    auto ids = fts_candidates(db(), text);
    EXPECT_TRUE(ids.has_value()) << ids.error();
    return ids.value_or(ObjectIds{});
  }

  // A few unrelated objects, so that bm25 has non-matching rows to weigh against.
  void write_filler() {
    for (int i = 0; i < 6; ++i) write_ok(object_with(900 + i, "Filler", "Plain crate " + std::to_string(i)));
  }
};

TEST_F(SearchCandidatesTest, FullTextRanksColumnsByWeightAndSearchesTheLastWordAsAPrefix) {
  write_filler();
  FetchedObject in_description = object_with(1, "Acme", "Statue");
  in_description.detail->operator[]("description") = "a dragon statue";
  write_ok(in_description);
  write_ok(object_with(2, "Acme", "Dragon bust"));
  write_ok(object_with(3, "Acme", "Knight", {"dragon"}));
  // The name weighs most, then tags, then the description.
  EXPECT_EQ(fts("dragon"), (ObjectIds{2, 3, 1}));
  EXPECT_EQ(fts("drag"), (ObjectIds{2, 3, 1}));
  EXPECT_EQ(fts("  bust   drag "), (ObjectIds{2}));
  // Query syntax of a valid query keeps its meaning.
  EXPECT_EQ(sorted(fts("bust OR knight")), (ObjectIds{2, 3}));
  EXPECT_TRUE(fts(" \t ").empty());
}

TEST_F(SearchCandidatesTest, TextsTheEngineRefusesAreRetriedWordByWordQuoted) {
  write_filler();
  write_ok(object_with(1, "Acme", "T-Rex skeleton"));
  write_ok(object_with(2, "Acme", "Red Dragon's hoard"));
  write_ok(object_with(3, "Acme", "Tiger tank 1/72"));
  write_ok(object_with(4, "Acme", "Size large"));
  struct Case {
    const char* text;
    ObjectIds ids;
  };
  const Case cases[] = {
      {"T-Rex", {1}},       // "-" reads as a column filter
      {"dragon's", {2}},    // an apostrophe is no query syntax at all
      {"tank 1/72", {3}},   // "/" likewise
      {"size:large", {4}},  // no column named "size"
      {"12\" figure", {}},  // an unbalanced quote: refused twice, still no error
      {"AND", {}},          // a lone operator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fts(c.text), c.ids);
  }
}

TEST_F(SearchCandidatesTest, FullTextFailsOnlyWhenTheIndexCannotBeQueried) {
  exec("DROP TABLE search_index");
  auto ids = fts_candidates(db(), "dragon");
  ASSERT_FALSE(ids.has_value());
  EXPECT_NE(ids.error().find("search_index"), std::string::npos) << ids.error();
}

TEST_F(SearchCandidatesTest, VectorHitsAreNearestFirstAndNearerThanTheLimit) {
  write_ok(object_with(1, "Acme", "One"), unit_vector(0, 1, 0.2f));
  write_ok(object_with(2, "Acme", "Two"), unit_vector(0, 1, 0.6f));
  write_ok(object_with(3, "Acme", "Three"), unit_vector(5));  // distance sqrt(2) from axis 0
  const auto query = embedder({{"q", unit_vector(0)}});
  auto hits = vector_candidates(db(), query, "q", 5, 1.0);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].numeric_id, 1);
  EXPECT_EQ((*hits)[1].numeric_id, 2);
  EXPECT_LT((*hits)[0].distance, (*hits)[1].distance);
  // k bounds the neighbours asked for.
  EXPECT_EQ(vector_candidates(db(), query, "q", 1, 1.0)->size(), 1u);
  // A query vector of another length finds nothing instead of failing.
  auto short_vector = nearest_objects(db(), std::vector<float>(10, 0.1f), 5, 1.0);
  ASSERT_TRUE(short_vector.has_value()) << short_vector.error();
  EXPECT_TRUE(short_vector->empty());
  // The embedder's failure is the answer.
  auto failed = vector_candidates(db(), query, "unknown", 5, 1.0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "ort load model models/model.onnx: no such file");
}

TEST_F(SearchCandidatesTest, SearchFusesFullTextAndVectorHits) {
  write_filler();
  // Full text ranks 11 (name), 22 (tag), 33 (description); vectors rank 22, then 44.
  write_ok(object_with(11, "Acme", "Wyvern"), unit_vector(7));
  write_ok(object_with(22, "Acme", "Nest", {"wyvern"}), unit_vector(0, 1, 0.1f));
  write_ok(object_with(44, "Acme", "Sky serpent"), unit_vector(0, 1, 0.3f));
  FetchedObject described = object_with(33, "Acme", "Egg");
  described.detail->operator[]("description") = "laid by a wyvern";
  write_ok(described, unit_vector(8));
  ASSERT_EQ(fts("wyvern"), (ObjectIds{11, 22, 33}));
  // 22: 1/61 + 1/60, 11: 1/60, 44: 1/61, 33: 1/62.
  EXPECT_EQ(resolve("wyvern", {}, false, embedder({{"wyvern", unit_vector(0)}})),
            (ObjectIds{22, 11, 44, 33}));
}

TEST_F(SearchCandidatesTest, FailedEmbeddingFallsBackToFullTextAndSaysSo) {
  write_filler();
  write_ok(object_with(1, "Acme", "Dragon"), unit_vector(0));
  log::set_max_level(log::Level::warn);
  LogCapture log;
  EXPECT_EQ(resolve("dragon"), ObjectIds{1});
  EXPECT_EQ(resolve("dragon", {}, false, embedder({})), ObjectIds{1});
  EXPECT_EQ(
      log.lines(log::Level::error),
      (std::vector<std::string>{"[resolve_candidate_ids] vector search failed, falling back to FTS-only: "
                                "no embedding service",
                                "[resolve_candidate_ids] vector search failed, falling back to FTS-only: "
                                "ort load model models/model.onnx: no such file"}));
}

TEST_F(SearchCandidatesTest, ARefusedTextStillFindsItsVectorHits) {
  write_filler();
  write_ok(object_with(1, "Acme", "Wyrm"), unit_vector(0, 1, 0.1f));
  // Nothing matches in full text, the nearest vector is too far: an empty list, not "no filter".
  EXPECT_EQ(resolve("dragon's", {}, false, embedder({{"dragon's", unit_vector(0)}})), ObjectIds{1});
  EXPECT_EQ(resolve("gryphon", {}, false, embedder({{"gryphon", unit_vector(9)}})), ObjectIds{});
}

TEST_F(SearchCandidatesTest, TagsNarrowTheVisibleObjectsWithoutASearchText) {
  write_ok(object_with(1, "Acme", "One", {"Dragons", "Resin"}));
  write_ok(object_with(2, "Acme", "Two", {"dragon"}));
  write_ok(object_with(3, "Beta", "Three", {"dragon", "resin"}));
  write_ok(object_with(4, "Gamma", "Four", {"dragon"}));
  exec("UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 2");
  exec("UPDATE producer_summaries SET hidden = 1 WHERE producer = 'Gamma'");

  EXPECT_EQ(resolve(" "), std::nullopt);
  // 'Dragons' and 'dragon' are one key: asking for both is asking for one.
  EXPECT_EQ(sorted(*resolve("", {"Dragons", "dragon"})), (ObjectIds{1, 3}));
  EXPECT_EQ(sorted(*resolve("", {"dragon"}, true)), (ObjectIds{1, 2, 3, 4}));
  EXPECT_EQ(sorted(*resolve("", {"DRAGON", "resins"})), (ObjectIds{1, 3}));
  EXPECT_EQ(*resolve("", {"unknown"}), ObjectIds{});
  // With a search text hidden objects stay in; the callers apply their own rules.
  EXPECT_EQ(sorted(*resolve("two", {"dragon"})), (ObjectIds{2}));
  EXPECT_EQ(*resolve("two", {"resin"}), ObjectIds{});
}

// Candidate lists can be far longer than the number of parameters one statement may take.
TEST_F(SearchCandidatesTest, TagFilterAndFacetsTakeListsOfAnyLength) {
  write_ok(object_with(7, "Acme", "Seven", {"orc"}));
  ObjectIds many(40000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int64_t>(i) * 3 + 1000;
  many.push_back(7);
  const std::vector<std::string> tags = {"orcs"};
  auto tagged = filter_by_tags(db(), many, tags);
  ASSERT_TRUE(tagged.has_value()) << tagged.error();
  EXPECT_EQ(*tagged, ObjectIds{7});
  auto facets = tag_facets(db(), many);
  ASSERT_TRUE(facets.has_value()) << facets.error();
  ASSERT_EQ(facets->size(), 1u);
  // Either list empty: the ids come back unchanged.
  EXPECT_EQ(*filter_by_tags(db(), many, {}), many);
  EXPECT_EQ(*filter_by_tags(db(), {}, tags), ObjectIds{});
}

TEST_F(SearchCandidatesTest, FacetsAreTheFortyEightMostCarriedTags) {
  for (int object = 1; object <= 3; ++object) {
    std::vector<std::string> tags;
    for (int t = 0; t < 60; ++t) {
      // tag t is carried by 3 objects when t < 10, by 2 when t < 20, else by 1.
      if (object == 1 || (object == 2 && t < 20) || (object == 3 && t < 10)) {
        tags.push_back("Tag " + std::string(1, static_cast<char>('a' + t / 26)) +
                       std::string(1, static_cast<char>('a' + t % 26)));
      }
    }
    write_ok(object_with(object, "Acme", "Object", tags));
  }
  auto facets = tag_facets(db(), ObjectIds{1, 2, 3});
  ASSERT_TRUE(facets.has_value()) << facets.error();
  ASSERT_EQ(facets->size(), 48u);
  EXPECT_EQ(facets->front().object_count, 3);
  EXPECT_EQ(facets->front().normalized_tag, "tagaa");
  EXPECT_EQ(facets->front().display_name, "tag aa");
  EXPECT_EQ((*facets)[10].object_count, 2);
  EXPECT_EQ(facets->back().object_count, 1);
  EXPECT_TRUE(std::is_sorted(facets->begin(), facets->end(), [](const TagFacet& a, const TagFacet& b) {
    return a.object_count > b.object_count;
  }));
  EXPECT_TRUE(tag_facets(db(), ObjectIds{})->empty());
  EXPECT_EQ(tag_facets(db(), ObjectIds{2})->size(), 20u);
}

TEST_F(SearchCandidatesTest, NeighbourCountFollowsTheLibrarySize) {
  EXPECT_EQ(search_neighbour_count(db()), 5);
  for (int i = 1; i <= 26; ++i) write_ok(object_with(i, "Acme", "Object"));
  EXPECT_EQ(search_neighbour_count(db()), 6);
  exec("DROP TABLE producer_objects");
  EXPECT_EQ(search_neighbour_count(db()), 5);
}

}  // namespace
}  // namespace qb::catalog
