#include "catalog/queries/tag_filter_query.hpp"

#include <gtest/gtest.h>

#include "catalog/queries/visible_tag_facets.hpp"
#include "catalog/testing/library_test.hpp"
#include "core/log.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

struct Pill {
  std::string key;
  std::int64_t count;
  bool selected;
  bool operator==(const Pill&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pill& pill) {
  return out << pill.key << ":" << pill.count << (pill.selected ? "*" : "");
}

class TagFilterQuery : public testing::TestLibraryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TestLibraryTest::SetUp());
    log::set_max_level(log::Level::error);
    log::set_sink(
        [this](log::Level, std::string_view, std::string_view message) { logged_.emplace_back(message); });
  }
  void TearDown() override { log::set_sink(nullptr); }

  std::vector<Pill> pills(FilterRequest filter) {
    auto entries = query_filtered_tags(db(), embed_, filter);
    EXPECT_TRUE(entries) << entries.error();
    std::vector<Pill> result;
    for (const auto& entry : entries.value_or(std::vector<FilteredTagEntry>{})) {
      result.push_back({entry.normalized, entry.object_count, entry.selected});
    }
    return result;
  }

  std::vector<std::string> logged_;
  TextEmbedder embed_ = [](std::string_view) -> Result<std::vector<float>> { return fail("no model"); };
};

TEST_F(TagFilterQuery, CountsTheFilteredLibrary) {
  struct Case {
    const char* why;
    FilterRequest filter;
    std::vector<Pill> expected;
  };
  const std::vector<Case> cases = {
      // The whole visible library: hidden objects and hidden producers do not count.
      {"no filter",
       {"", {}, {}, {}},
       {{"dragon", 2, false}, {"orc", 1, false}, {"red", 1, false}, {"terrain", 1, false}}},
      {"show hidden",
       {"", {}, {}, true},
       {{"dragon", 4, false}, {"orc", 1, false}, {"red", 1, false}, {"terrain", 1, false}}},
      // Selected tags narrow the counted objects and come first.
      {"selected tag",
       {"", {"Dragons"}, {}, {}},
       {{"dragon", 2, true}, {"red", 1, false}, {"terrain", 1, false}}},
      // Nobody carries the tag: each requested tag comes back as given, with count 0.
      {"unknown tags", {"", {"Unicorn", "unicorn"}, {}, {}}, {{"unicorn", 0, true}, {"unicorn", 0, true}}},
      // A search counts every hit, hidden ones too, whatever tags are selected.
      {"search", {"egg", {"Terrain"}, {}, {}}, {{"dragon", 1, false}}},
      {"search and selected", {"lair", {"terrain"}, {}, {}}, {{"terrain", 1, true}, {"dragon", 1, false}}},
      {"search miss", {"nothing", {}, {}, {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(pills(c.filter), c.expected);
  }
}

TEST_F(TagFilterQuery, VisibleFacetsEqualTheFacetsOfEveryVisibleId) {
  // Each step changes the library further: with nothing hidden the counts skip the visible-id
  // check, so an object of an unsummarised producer must still send them back to it.
  struct Step {
    const char* why;
    const char* change;
  };
  const std::vector<Step> steps = {
      {"a hidden object and a hidden producer", ""},
      {"only a hidden producer", "UPDATE producer_objects SET hidden = 0"},
      {"nothing hidden", "UPDATE producer_summaries SET hidden = 0"},
      {"a producer without a summary", "DELETE FROM producer_summaries WHERE producer = 'Gamma'"},
  };
  for (const Step& step : steps) {
    if (*step.change != '\0') {
      ASSERT_TRUE(fixture_->execute(step.change));
    }
    for (bool show_hidden : {false, true}) {
      SCOPED_TRACE(std::string(step.why) + (show_hidden ? ", show hidden" : ", visible only"));
      auto ids = visible_object_ids(db(), show_hidden);
      ASSERT_TRUE(ids) << ids.error();
      auto listed = tag_facets(db(), *ids);
      ASSERT_TRUE(listed) << listed.error();
      auto counted = visible_tag_facets(db(), show_hidden);
      ASSERT_TRUE(counted) << counted.error();
      ASSERT_EQ(counted->size(), listed->size());
      ASSERT_FALSE(counted->empty());
      for (std::size_t i = 0; i < counted->size(); ++i) {
        EXPECT_EQ((*counted)[i].normalized_tag, (*listed)[i].normalized_tag);
        EXPECT_EQ((*counted)[i].display_name, (*listed)[i].display_name);
        EXPECT_EQ((*counted)[i].object_count, (*listed)[i].object_count);
      }
    }
  }
}

TEST_F(TagFilterQuery, AFailedVectorSearchIsLoggedOncePerCall) {
  EXPECT_EQ(pills({"lair", {}, {}, {}}).size(), 2u);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_.front(), "[filtered_tags] vector search failed, falling back to FTS-only: no model");
  pills({"", {}, {}, {}});
  EXPECT_EQ(logged_.size(), 1u);  // no search text, no vector search
}

TEST_F(TagFilterQuery, AMissingTableIsAnError) {
  ASSERT_TRUE(fixture_->execute("DROP TABLE object_tags"));
  auto entries = query_filtered_tags(db(), embed_, {"", {}, {}, {}});
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.error().find("object_tags"), std::string::npos) << entries.error();
}

}  // namespace
}  // namespace qb::catalog
