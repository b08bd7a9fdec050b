/*
 * Pure list-building over facets that are already counted. The caller runs prefix_tag_keys first
 * and passes its result, with the same facets, to build_tag_entries; requested_tag_entries stands
 * in when nothing was counted. Keys are compared byte by byte, so facet keys and request keys must
 * have been normalised the same way beforehand.
 */
#include "catalog/queries/tag_entries.hpp"

#include <algorithm>
#include <unordered_map>

namespace qb::catalog {

std::unordered_set<std::string> prefix_tag_keys(std::span<const TagFacet> facets) {
  std::unordered_set<std::string> dropped;
  for (std::size_t i = 0; i < facets.size(); ++i) {
    const std::string& key = facets[i].normalized_tag;
    // Skips the key only as a candidate for dropping; it is still compared as a possible
    // continuation of earlier keys.
    if (key.size() < kMinPrefixKeyBytes) continue;
    for (std::size_t j = i + 1; j < facets.size(); ++j) {
      if (facets[j].normalized_tag.starts_with(key)) {
        dropped.insert(key);
        break;
      }
    }
  }
  return dropped;
}

std::vector<FilteredTagEntry> build_tag_entries(std::span<const TagFacet> facets,
                                                const std::unordered_set<std::string>& dropped_keys,
                                                std::span<const std::string> filter_tag_keys) {
  // First request position of each selected key; a key requested twice sorts by its first use.
  std::unordered_map<std::string, std::size_t> request_position;
  for (std::size_t i = 0; i < filter_tag_keys.size(); ++i) request_position.emplace(filter_tag_keys[i], i);

  std::vector<FilteredTagEntry> selected;
  std::vector<FilteredTagEntry> others;
  for (const TagFacet& facet : facets) {
    // Dropping wins over selection: a dropped key gets no pill even when it was requested.
    if (dropped_keys.contains(facet.normalized_tag)) continue;
    const bool is_selected = request_position.contains(facet.normalized_tag);
    (is_selected ? selected : others)
        .push_back({facet.display_name, facet.normalized_tag, facet.object_count, is_selected});
  }

  // at() cannot throw here, since a facet enters `selected` only if its key is in the map.
  std::stable_sort(selected.begin(), selected.end(),
                   [&](const FilteredTagEntry& a, const FilteredTagEntry& b) {
                     return request_position.at(a.normalized) < request_position.at(b.normalized);
                   });
  std::stable_sort(others.begin(), others.end(), [](const FilteredTagEntry& a, const FilteredTagEntry& b) {
    if (a.object_count != b.object_count) return a.object_count > b.object_count;
    return a.display_name < b.display_name;  // byte order: "Orc" before "elf"
  });

  selected.insert(selected.end(), std::make_move_iterator(others.begin()),
                  std::make_move_iterator(others.end()));
  // The cut comes after joining, so unselected pills go first: 20 selected and 10 others leave 4
  // others.
  if (selected.size() > kMaxTagEntries) selected.resize(kMaxTagEntries);
  return selected;
}

std::vector<FilteredTagEntry> requested_tag_entries(std::span<const std::string> filter_tags,
                                                    std::span<const std::string> filter_tag_keys) {
  std::vector<FilteredTagEntry> entries;
  entries.reserve(filter_tags.size());
  for (std::size_t i = 0; i < filter_tags.size(); ++i) {
    // Pairs the lists by index without a check, so filter_tag_keys must be at least as long as
    // filter_tags.
    entries.push_back({filter_tags[i], filter_tag_keys[i], 0, true});
  }
  return entries;
}

}  // namespace qb::catalog
