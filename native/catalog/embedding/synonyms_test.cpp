#include "catalog/embedding/synonyms.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qb::catalog {
namespace {

using Words = std::vector<std::string>;

SynonymMap dragon_map() { return SynonymMap{{{"wyrm", "Dragon"}}}; }

TEST(ExpandSynonyms, MatchesWholeWordsWithOptionalPlural) {
  struct Case {
    const char* text;
    Words expected;
  };
  const Case cases[] = {
      // preceded by a space, followed by one "s" and a space; words come back as stored, sorted
      {"Red Dragons (resin)", {"Dragon", "wyrm"}},
      // no boundary after the word, or after more than one "s"
      {"dragonfly", {}},
      {"dragonss", {}},
      // underscore before, full stop after
      {"mini_dragon.", {"Dragon", "wyrm"}},
      // "/" is not a boundary
      {"dragon/resin", {}},
      {"DRAGON", {"Dragon", "wyrm"}},
      {"the wyrm", {"Dragon", "wyrm"}},
      {"", {}},
      // a later occurrence qualifies when an earlier one does not
      {"dragonfly dragon", {"Dragon", "wyrm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_synonyms(dragon_map(), c.text), c.expected);
  }
}

TEST(ExpandSynonyms, MergesGroupsAndKeepsCaseVariants) {
  const SynonymMap map{{{"orc", "goblin"}, {"Goblin", "orc", "greenskin"}, {"elf"}}};
  // Two groups sharing "orc" give it once; "Goblin" and "goblin" differ in case and both stay.
  EXPECT_EQ(expand_synonyms(map, "Orc Acme fantasy orcs"), (Words{"Goblin", "goblin", "greenskin", "orc"}));
  EXPECT_EQ(expand_synonyms(SynonymMap{}, "orc"), Words{});
}

TEST(ExpandSynonyms, EmptyWordMatchesAtBoundaries) {
  const SynonymMap map{{{"", "blank"}}};
  EXPECT_EQ(expand_synonyms(map, ""), (Words{"", "blank"}));
  EXPECT_EQ(expand_synonyms(map, "ends with space "), (Words{"", "blank"}));
  EXPECT_EQ(expand_synonyms(map, "x"), Words{});
}

TEST(ExpandSynonyms, WordLongerThanTextNeverMatches) {
  EXPECT_EQ(expand_synonyms(SynonymMap{{{"dragonborn"}}}, "dragon"), Words{});
}

TEST(ParseSynonymMap, AcceptsOnlyArraysOfArraysOfStrings) {
  struct Case {
    const char* text;
    SynonymMap expected;
  };
  const Case cases[] = {
      {R"( [["Wyrm","dragon","dragon"],["sci fi"]] )",
       SynonymMap{{{"Wyrm", "dragon", "dragon"}, {"sci fi"}}}},
      {"[]", SynonymMap{}},
      {"[[]]", SynonymMap{{{}}}},
      // any other shape drops the whole file, not just the bad group
      {R"({"a":["b"]})", SynonymMap{}},
      {R"([["a"],"b"])", SynonymMap{}},
      {R"([["a"],["b",1]])", SynonymMap{}},
      {R"([["a",null]])", SynonymMap{}},
      {R"([[["a"]]])", SynonymMap{}},
      {R"([["a"]] x)", SynonymMap{}},
      {"", SynonymMap{}},
      // the byte-order mark is not skipped
      {"\xEF\xBB\xBF[[\"a\"]]", SynonymMap{}},
      {"[[\"\xff\"]]", SynonymMap{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_synonym_map(c.text), c.expected);
  }
}

TEST(LoadSynonymMap, ReadsFileOrGivesEmptyMap) {
  qb::testing::TempDir dir("synonyms");
  const auto folder = dir.path() / "synonyms_load";
  EXPECT_TRUE(load_synonym_map(folder).empty());
  std::filesystem::create_directories(folder / "synonym_map.json");
  EXPECT_TRUE(load_synonym_map(folder).empty());
  std::filesystem::remove(folder / "synonym_map.json");
  std::ofstream(folder / "synonym_map.json") << R"([["orc","goblin"]])";
  EXPECT_EQ(load_synonym_map(folder), (SynonymMap{{{"orc", "goblin"}}}));
}

}  // namespace
}  // namespace qb::catalog
