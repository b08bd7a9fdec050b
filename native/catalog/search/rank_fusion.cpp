#include "catalog/search/rank_fusion.hpp"

#include <algorithm>
#include <unordered_map>

namespace qb::catalog {
namespace {

// The usual damping constant of reciprocal-rank fusion: it keeps the first few places of one list
// from outweighing agreement between both lists.
constexpr double kRankOffset = 60.0;

}  // namespace

std::vector<std::int64_t> fuse_rankings(std::span<const std::int64_t> fts_ids,
                                        std::span<const std::int64_t> vector_ids) {
  struct Entry {
    std::int64_t id;
    double score;
  };
  std::vector<Entry> entries;
  entries.reserve(fts_ids.size() + vector_ids.size());
  std::unordered_map<std::int64_t, std::size_t> slot_of;
  slot_of.reserve(entries.capacity());
  const auto contribute = [&](std::span<const std::int64_t> ranking) {
    for (std::size_t rank = 0; rank < ranking.size(); ++rank) {
      const double contribution = 1.0 / (kRankOffset + static_cast<double>(rank));
      auto [it, inserted] = slot_of.try_emplace(ranking[rank], entries.size());
      if (inserted) {
        entries.push_back({ranking[rank], contribution});
      } else {
        entries[it->second].score += contribution;
      }
    }
  };
  contribute(fts_ids);
  contribute(vector_ids);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.score > b.score; });
  std::vector<std::int64_t> fused;
  fused.reserve(entries.size());
  for (const Entry& entry : entries) fused.push_back(entry.id);
  return fused;
}

std::int64_t nearest_neighbour_count(std::int64_t object_count) {
  constexpr std::int64_t kMin = 5;
  constexpr std::int64_t kMax = 50;
  // Integer ceiling of the square root: exact where floating point could round 2401 up to 50.
  std::int64_t k = kMin;
  while (k < kMax && k * k < object_count) ++k;
  return k;
}

}  // namespace qb::catalog
