/*
 * Checks the pill functions on hand-written facets, with no database involved. Prefix dropping
 * runs as a table of cases, the build_tag_entries tests cover order, selection and the cut, and
 * the last test covers the answer for an uncounted request. The two helpers reduce results to
 * plain string lists so that expectations stay short.
 */
#include "catalog/queries/tag_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qb::catalog {
namespace {

// Sorted because an unordered_set has no fixed iteration order; the expected keys of a case must
// be listed in sorted order too.
std::vector<std::string> keys_of(const std::unordered_set<std::string>& set) {
  std::vector<std::string> keys(set.begin(), set.end());
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> names_of(const std::vector<FilteredTagEntry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.display_name);
  return names;
}

TEST(PrefixTagKeys, DropsOnlyShorterKeysThatComeFirst) {
  struct Case {
    const char* why;
    std::vector<TagFacet> facets;
    std::vector<std::string> dropped;
  };
  // A facet is {key, display name, count}. prefix_tag_keys reads only keys and row order, so the
  // counts just show why the rows stand in that order. "elves" does not continue "elf", as the
  // third bytes differ, whereas "elfling" does.
  const std::vector<Case> cases = {
      // The shorter key is at least as frequent: the longer one says more.
      {"shorter first", {{"dragon", "dragon", 12}, {"dragonborn", "dragonborn", 3}}, {"dragon"}},
      // A more frequent longer key must not hide the shorter one.
      {"longer first", {{"dragonborn", "dragonborn", 12}, {"dragon", "dragon", 3}}, {}},
      {"equal counts", {{"orc", "orc", 5}, {"orcish", "orcish", 5}}, {"orc"}},
      // Two-byte keys are too short to stand for anything.
      {"short key", {{"ab", "ab", 5}, {"abc", "abc", 2}}, {}},
      // A continuation further down, not only the next row, counts.
      {"distant", {{"elf", "elf", 9}, {"orc", "orc", 8}, {"elves", "elves", 1}}, {}},
      {"distant continuation", {{"elf", "elf", 9}, {"orc", "orc", 8}, {"elfling", "elfling", 1}}, {"elf"}},
      // Byte-wise comparison: a different case is a different key.
      {"case", {{"ORC", "ORC", 5}, {"orcish", "orcish", 5}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(keys_of(prefix_tag_keys(c.facets)), c.dropped);
  }
}

// Three unselected tags tie at count 4 and fall back to the display name: "Orc" leads because 'O'
// (0x4F) sorts below 'e' (0x65), then "elf" precedes "elves" because 'f' is below 'v'.
TEST(BuildTagEntries, SelectedFirstInRequestOrderThenByCountAndName) {
  const std::vector<TagFacet> facets = {
      {"terrain", "terrain", 9}, {"elf", "elf", 4},     {"orc", "Orc", 4},
      {"dragon", "dragons", 2},  {"elves", "elves", 4}, {"dragonborn", "dragonborn", 1},
  };
  const std::vector<std::string> request_keys = {"dragon", "terrain"};
  const auto entries = build_tag_entries(facets, prefix_tag_keys(facets), request_keys);
  // "dragon" continues into "dragonborn" further down: dropped although selected.
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"terrain", "Orc", "elf", "elves", "dragonborn"}));
  EXPECT_TRUE(entries[0].selected);
  // The name list above compares display names only, so key, count and selection are checked
  // separately.
  EXPECT_EQ(entries[0].normalized, "terrain");
  EXPECT_EQ(entries[0].object_count, 9);
  EXPECT_FALSE(entries[1].selected);
}

TEST(BuildTagEntries, SelectedOrderFollowsTheRequestNotTheCounts) {
  const std::vector<TagFacet> facets = {
      {"terrain", "terrain", 9}, {"dragon", "dragons", 2}, {"orc", "orc", 1}};
  const std::vector<std::string> request_keys = {"dragon", "terrain"};
  // The empty dropped set leaves prefix removal out, so only ordering is tested: "dragon" has
  // request position 0 and beats "terrain" at 1 despite counts of 2 against 9.
  const auto entries = build_tag_entries(facets, {}, request_keys);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"dragons", "terrain", "orc"}));
}

TEST(BuildTagEntries, CutsToTwentyFourSelectedFirst) {
  std::vector<TagFacet> facets;
  std::vector<std::string> request_keys;
  for (int i = 0; i < 30; ++i) {
    // The trailing number keeps keys unique once the letters repeat: 1 gives "tagb1" and 27 gives
    // "tagb27".
    const std::string key = "tag" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
    facets.push_back({key, key, 100 - i});
  }
  // 26 selected tags, requested in reverse: only the first 24 of the request, no unselected one.
  for (int i = 25; i >= 0; --i) request_keys.push_back(facets[static_cast<std::size_t>(i)].normalized_tag);
  const auto entries = build_tag_entries(facets, {}, request_keys);
  ASSERT_EQ(entries.size(), kMaxTagEntries);
  EXPECT_EQ(entries.front().normalized, facets[25].normalized_tag);
  // The request runs from facet 25 down to 0, so the last kept position, 23, holds facet 25 - 23 =
  // 2. Facets 1 and 0 are cut although their counts, 99 and 100, are the highest.
  EXPECT_EQ(entries.back().normalized, facets[2].normalized_tag);
  EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.selected; }));
}

TEST(RequestedTagEntries, KeepsEveryRequestedTagAsGiven) {
  // Both spellings share one key, yet two entries are expected: this path does not merge
  // duplicates.
  const std::vector<std::string> tags = {"Dragon", "dragon"};
  const std::vector<std::string> keys = {"dragon", "dragon"};
  const auto entries = requested_tag_entries(tags, keys);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].display_name, "Dragon");
  EXPECT_EQ(entries[1].display_name, "dragon");
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.normalized, "dragon");
    EXPECT_EQ(entry.object_count, 0);
    EXPECT_TRUE(entry.selected);
  }
}

}  // namespace
}  // namespace qb::catalog
