#pragma once

// One small library shared by the query tests: enough producers, hidden flags, synced files and
// tags to tell every filter and sort apart.
//
//   Alpha  (added 2024-03)  1 "Red Dragon"  a.zip 100 synced, b.zip 50   tags dragon, red
//                           2 "orc warband" c.zip 10                     tags orc
//                           3 "Secret" (hidden object)  d.zip 7 synced   tags dragon
//   beta   (added 2024-05)  10 "Dragon Lair" e.zip 1000                  tags dragon, terrain
//   Gamma  (hidden producer, added 2024-06)  20 "Dragon Egg" f.zip 5     tags dragon
//   delta  (never added)    30 "Tree"       g.zip (no size)              no tags

#include "catalog/testing/library_fixture.hpp"

namespace qb::catalog::testing {

inline Status add_test_library(LibraryFixture& fixture) {
  const std::vector<FixtureObject> objects = {
      {1,
       "Alpha",
       "Red Dragon",
       "Dragons",
       "https://img/1.jpg",
       "2024-03-01T00:00:00Z",
       "a red dragon",
       {{"dragon", "dragons"}, {"red", "red"}},
       {{"a.zip", 100, "2024-01-05T00:00:00Z", true, {}}, {"b.zip", 50, "2024-02-01T00:00:00Z", false, {}}}},
      {2,
       "Alpha",
       "orc warband",
       "Orcs",
       "https://img/2.jpg",
       "2024-02-01T00:00:00Z",
       "",
       {{"orc", "orc"}},
       {{"c.zip", 10, {}, false, {}}}},
      {3,
       "Alpha",
       "Secret",
       "Secrets",
       {},
       "2024-01-01T00:00:00Z",
       "",
       {{"dragon", "dragon"}},
       {{"d.zip", 7, {}, true, {}}}},
      {10,
       "beta",
       "Dragon Lair",
       "Lairs",
       "https://img/10.jpg",
       "2024-05-01T00:00:00Z",
       "",
       {{"dragon", "dragon"}, {"terrain", "terrain"}},
       {{"e.zip", 1000, "2023-12-01T00:00:00Z", false, {}}}},
      {20,
       "Gamma",
       "Dragon Egg",
       "Eggs",
       {},
       "2024-06-01T00:00:00Z",
       "",
       {{"dragon", "dragon"}},
       {{"f.zip", 5, {}, false, {}}}},
      {30, "delta", "Tree", "Trees", {}, {}, "", {}, {{"g.zip", {}, {}, false, {}}}},
  };
  for (const auto& object : objects) {
    if (auto added = fixture.add(object); !added) return added;
  }
  if (auto hidden = fixture.hide_object(3); !hidden) return hidden;
  return fixture.hide_producer("Gamma");
}

}  // namespace qb::catalog::testing
