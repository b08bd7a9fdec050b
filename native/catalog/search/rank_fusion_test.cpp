#include "catalog/search/rank_fusion.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qb::catalog {
namespace {

using Ids = std::vector<std::int64_t>;

TEST(FuseRankings, AgreementOutranksASingleFirstPlace) {
  // 22: 1/61 + 1/60, 11: 1/60, 44: 1/61, 33: 1/62
  EXPECT_EQ(fuse_rankings(Ids{11, 22, 33}, Ids{22, 44}), (Ids{22, 11, 44, 33}));
}

TEST(FuseRankings, EdgeCases) {
  struct Case {
    const char* why;
    Ids fts;
    Ids vector;
    Ids fused;
  };
  const Case cases[] = {
      // equal scores must still answer both ids, and in a stable order
      {"ties keep first appearance", {5}, {6}, {5, 6}},
      {"only full text", {3, 1, 2}, {}, {3, 1, 2}},
      {"only vector", {}, {9, 8}, {9, 8}},
      {"both empty", {}, {}, {}},
      // an id listed twice in one ranking collects both contributions but is answered once
      {"repeated id counts twice", {7, 8, 7}, {}, {7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(fuse_rankings(c.fts, c.vector), c.fused);
  }
}

TEST(NearestNeighbourCount, SquareRootKeptBetweenFiveAndFifty) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 5},           {25, 5},   {26, 6},    {36, 6},
                                                         {37, 7},          {100, 10}, {2401, 49}, {2402, 50},
                                                         {10'000'000, 50}, {-3, 5}};
  for (const auto& [objects, k] : cases) {
    SCOPED_TRACE(objects);
    EXPECT_EQ(nearest_neighbour_count(objects), k);
  }
}

}  // namespace
}  // namespace qb::catalog
