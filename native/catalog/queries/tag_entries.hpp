#pragma once

// Turns the tag counts of the filtered library into the row of tag pills above the producer
// cards: selected tags first in the order the user picked them, then the most frequent others.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/search/search_candidates.hpp"

namespace qb::catalog {

// At most this many pills are shown.
inline constexpr std::size_t kMaxTagEntries = 24;
// Shorter keys are never dropped as prefixes: "ab" says too little to stand for "abc".
inline constexpr std::size_t kMinPrefixKeyBytes = 3;

// Keys to leave out because a key further down the count order continues them ("dragon" before
// "dragonborn"): a pill for the shorter key would mostly repeat the longer one.
std::unordered_set<std::string> prefix_tag_keys(std::span<const TagFacet> facets);

// The pills for `facets` (highest count first). `filter_tag_keys` are the normalised keys of the
// request's tags in request order; they decide which pills are selected and their order.
std::vector<FilteredTagEntry> build_tag_entries(std::span<const TagFacet> facets,
                                                const std::unordered_set<std::string>& dropped_keys,
                                                std::span<const std::string> filter_tag_keys);

// The answer when nothing is counted: each requested tag as given, selected, with count 0, so
// the user still sees (and can clear) what they selected.
std::vector<FilteredTagEntry> requested_tag_entries(std::span<const std::string> filter_tags,
                                                    std::span<const std::string> filter_tag_keys);

}  // namespace qb::catalog
