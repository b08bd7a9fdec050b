/*
 * Runs the tag query against the fixture's catalog database. Tests of whole answers go through
 * pills(), which reduces entries to key, count and selection; tests of the kept counts go through
 * expect_visible_facets_equal_listed, which compares them with a count over listed ids. The
 * embedder fails on every call, so searches rely on text matching alone, and a log sink collects
 * messages so the fallback can be checked.
 */
#include "catalog/queries/tag_filter_query.hpp"

#include <gtest/gtest.h>

#include "catalog/catalog_database.hpp"
#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "catalog/queries/visible_tag_facets.hpp"
#include "catalog/store/id_list_json.hpp"
#include "catalog/store/tag_counts.hpp"
#include "catalog/testing/library_test.hpp"
#include "core/log.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

// An entry without its display name. The defaulted comparison lets whole vectors be checked with
// EXPECT_EQ, order included.
struct Pill {
  std::string key;
  std::int64_t count;
  bool selected;
  bool operator==(const Pill&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Pill. {"dragon", 2, true} prints as dragon:2*.
std::ostream& operator<<(std::ostream& out, const Pill& pill) {
  return out << pill.key << ":" << pill.count << (pill.selected ? "*" : "");
}

class TagFilterQuery : public testing::TestLibraryTest {
 protected:
  void SetUp() override {
    // Leaves SetUp if the base setup failed fatally, so nothing below runs on a half-built
    // fixture.
    ASSERT_NO_FATAL_FAILURE(TestLibraryTest::SetUp());
    log::set_max_level(log::Level::error);
    log::set_sink(
        [this](log::Level, std::string_view, std::string_view message) { logged_.emplace_back(message); });
  }
  // The sink captures `this`; left installed, it would write into a destroyed fixture on the next
  // log message.
  void TearDown() override { log::set_sink(nullptr); }

  // A failed query records a non-fatal failure and yields an empty list, so the remaining cases of
  // a table still run.
  std::vector<Pill> pills(const FilterRequest& filter) {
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
  // The first filter field is the search text, the second the tags and the fourth show_hidden.
  // "Dragons" is normalised to "dragon" and leaves its two carriers, neither of which has "orc",
  // so that pill goes. For "egg" no hit carries "terrain", so the selected tag gets no pill; for
  // "lair" both counts are 1 and selection alone puts "terrain" first.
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

// The visible facets against `tag_facets` of every visible id: the same keys and counts in the
// same order, each shown by a spelling that a visible carrier of the tag has.
void expect_visible_facets_equal_listed(const CatalogConnection& connection, bool show_hidden) {
  // The ASSERT macros return from this helper only, so a caller carries on with its next
  // combination after a failure here.
  auto ids = visible_object_ids(connection, show_hidden);
  ASSERT_TRUE(ids) << ids.error();
  auto listed = tag_facets(connection, *ids);
  ASSERT_TRUE(listed) << listed.error();
  auto counted = visible_tag_facets(connection, show_hidden);
  ASSERT_TRUE(counted) << counted.error();
  ASSERT_EQ(counted->size(), listed->size());
  // Two empty lists would match and prove nothing.
  ASSERT_FALSE(counted->empty());
  // Looks for a listed object that carries the tag in exactly the shown spelling. The spelling is
  // not compared with `listed`, because several may be in use and any visible one will do.
  auto spelled = connection.prepare(
      "SELECT 1 FROM object_tags WHERE normalized_tag = ?1 AND display_name = ?2\n"
      "AND numeric_id IN (SELECT value FROM json_each(?3))");
  ASSERT_TRUE(spelled) << spelled.error();
  for (std::size_t i = 0; i < counted->size(); ++i) {
    const TagFacet& facet = (*counted)[i];
    EXPECT_EQ(facet.normalized_tag, (*listed)[i].normalized_tag);
    EXPECT_EQ(facet.object_count, (*listed)[i].object_count) << facet.normalized_tag;
    // SQLite refuses new bindings on a statement that has been stepped but not reset.
    spelled->reset();
    ASSERT_TRUE(spelled->bind(1, facet.normalized_tag));
    ASSERT_TRUE(spelled->bind(2, facet.display_name));
    ASSERT_TRUE(spelled->bind(3, id_list_json(*ids)));
    // An error and a missing row both become false, so either one fails the check.
    EXPECT_TRUE(spelled->step().value_or(false))
        << facet.normalized_tag << " shown as " << facet.display_name;
  }
}

TEST_F(TagFilterQuery, VisibleFacetsEqualTheFacetsOfEveryVisibleId) {
  // Each step changes the library further, the way writers, removals and hiding change it (or a
  // hand-made change would): the kept counts must follow every one of them.
  struct Step {
    const char* why;
    const char* change;
  };
  // Order matters, since later steps build on the rows earlier ones left. Object 99, for instance,
  // gets tags before its row: facets_from_counts subtracts only objects found in producer_objects,
  // so the kept counts must leave 99 out until that row arrives.
  const std::vector<Step> steps = {
      {"a hidden object and a hidden producer", ""},
      {"only a hidden producer", "UPDATE producer_objects SET hidden = 0"},
      {"nothing hidden", "UPDATE producer_summaries SET hidden = 0"},
      {"a producer without a summary", "DELETE FROM producer_summaries WHERE producer = 'Gamma'"},
      {"a tag spelled anew",
       "UPDATE object_tags SET display_name = 'dragonz' WHERE numeric_id = 1 AND normalized_tag = 'dragon'"},
      {"the only object of a spelling hidden", "UPDATE producer_objects SET hidden = 1 WHERE numeric_id = 1"},
      {"an object removed, its per-object row first",
       "DELETE FROM producer_objects WHERE numeric_id = 10; DELETE FROM object_tags WHERE numeric_id = 10"},
      {"an object removed, its tags first",
       "DELETE FROM object_tags WHERE numeric_id = 2; DELETE FROM producer_objects WHERE numeric_id = 2"},
      {"tags of an object without a per-object row",
       "INSERT INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (99, 'orc', 'orcs'), "
       "(99, 'red', 'red')"},
      {"that object gets its row",
       "INSERT INTO producer_objects (numeric_id, producer, object_name) VALUES (99, 'Alpha', 'Late')"},
      {"its row renumbered", "UPDATE producer_objects SET numeric_id = 98 WHERE numeric_id = 99"},
      {"a tag rewritten in place",
       "INSERT INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (30, 'tree', 'tree');"
       "INSERT INTO object_tags (numeric_id, normalized_tag, display_name) VALUES (30, 'tree', 'trees') "
       "ON CONFLICT(numeric_id, normalized_tag) DO UPDATE SET display_name = excluded.display_name"},
  };
  for (const Step& step : steps) {
    // The first step has no statement and checks the fixture library as it was set up.
    if (*step.change != '\0') {
      ASSERT_TRUE(fixture_->execute(step.change)) << step.change;
    }
    // Both values are needed: with show_hidden the kept counts are used as they stand, without it
    // the tags of invisible objects are subtracted.
    for (bool show_hidden : {false, true}) {
      SCOPED_TRACE(std::string(step.why) + (show_hidden ? ", show hidden" : ", visible only"));
      expect_visible_facets_equal_listed(fixture_->connection(), show_hidden);
    }
  }
}

TEST_F(TagFilterQuery, ACatalogWrittenBeforeTheTagCountsAnswersTheSameAndGetsThemOnItsNextWritingOpen) {
  // What an older build's catalog looks like: no count table and no triggers keeping it.
  for (const char* sql :
       {"DROP TRIGGER tag_counts_after_tag_insert", "DROP TRIGGER tag_counts_after_tag_delete",
        "DROP TRIGGER tag_counts_after_tag_update", "DROP TRIGGER tag_counts_after_object_insert",
        "DROP TRIGGER tag_counts_after_object_delete", "DROP TRIGGER tag_counts_after_object_renumber",
        "DROP TABLE tag_counts"}) {
    ASSERT_TRUE(fixture_->execute(sql)) << sql;
  }
  // Changes the tags while no trigger is there to record it, so counts built later must come from
  // the rows as they are now.
  ASSERT_TRUE(fixture_->execute("DELETE FROM object_tags WHERE numeric_id = 2"));
  // A read-only connection cannot create the missing table, so visible_tag_facets has to take its
  // route that groups object_tags directly.
  auto reader = open_catalog_read_only(dir_.path());
  ASSERT_TRUE(reader && *reader);
  for (bool show_hidden : {false, true}) {
    SCOPED_TRACE(show_hidden ? "read-only, show hidden" : "read-only, visible only");
    expect_visible_facets_equal_listed(**reader, show_hidden);
  }

  auto channel = make_change_channel();
  ReactiveLayer layer(channel.first);
  auto writer = open_catalog(dir_.path(), layer);
  ASSERT_TRUE(writer) << writer.error();
  // Checked explicitly because the comparison below would also pass without the table, through the
  // grouping route.
  auto kept = has_tag_counts(*writer);
  ASSERT_TRUE(kept && *kept);
  // A change made after the upgrade shows that the counts are also kept current again, not merely
  // filled once.
  ASSERT_TRUE(writer->execute("DELETE FROM object_tags WHERE numeric_id = 10"));
  for (bool show_hidden : {false, true}) {
    SCOPED_TRACE(show_hidden ? "upgraded, show hidden" : "upgraded, visible only");
    expect_visible_facets_equal_listed(*writer, show_hidden);
  }
}

TEST_F(TagFilterQuery, AFailedVectorSearchIsLoggedOncePerCall) {
  EXPECT_EQ(pills({"lair", {}, {}, {}}).size(), 2u);
  // Must be an ASSERT: front() on an empty vector is undefined.
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_.front(), "[filtered_tags] vector search failed, falling back to FTS-only: no model");
  pills({"", {}, {}, {}});
  EXPECT_EQ(logged_.size(), 1u);  // no search text, no vector search
}

TEST_F(TagFilterQuery, AMissingTableIsAnError) {
  // tag_counts is not dropped, but the query still needs object_tags, both to subtract the tags of
  // invisible objects and to look up visible spellings. Preparing such a statement fails, and
  // SQLite's message names the missing table.
  ASSERT_TRUE(fixture_->execute("DROP TABLE object_tags"));
  auto entries = query_filtered_tags(db(), embed_, {"", {}, {}, {}});
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.error().find("object_tags"), std::string::npos) << entries.error();
}

}  // namespace
}  // namespace qb::catalog
