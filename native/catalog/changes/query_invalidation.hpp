#pragma once

// The payload of the global event that tells the page which of its queries the catalog's changes
// made stale.

#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/contract.hpp"

namespace qb::catalog {

// The producer list and the library statistics.
struct LibraryTarget {
  auto operator<=>(const LibraryTarget&) const = default;
};
// The tag list.
struct LibraryTagsTarget {
  auto operator<=>(const LibraryTagsTarget&) const = default;
};
// One producer's detail view.
struct ProducerTarget {
  std::string producer;
  auto operator<=>(const ProducerTarget&) const = default;
};

// A group of the page's queries to refetch. Ordered by kind, in the order above, then by producer.
using InvalidationTarget = std::variant<LibraryTarget, LibraryTagsTarget, ProducerTarget>;

struct QueryInvalidation {
  std::vector<InvalidationTarget> targets;
};

}  // namespace qb::catalog

namespace qb {

template <>
struct Contract<catalog::InvalidationTarget> {
  static constexpr std::string_view name = "InvalidationTarget";
  static constexpr std::string_view doc = "A group of page queries that changed data makes stale.";
  static constexpr std::string_view tag = "kind";
};

template <>
struct Contract<catalog::LibraryTarget> {
  static constexpr std::string_view tag_value = "library";
  static constexpr std::tuple<> members{};
};

template <>
struct Contract<catalog::LibraryTagsTarget> {
  static constexpr std::string_view tag_value = "libraryTags";
  static constexpr std::tuple<> members{};
};

template <>
struct Contract<catalog::ProducerTarget> {
  static constexpr std::string_view tag_value = "producer";
  static constexpr auto members =
      std::tuple{contract::member("producer", &catalog::ProducerTarget::producer)};
};

template <>
struct Contract<catalog::QueryInvalidation> {
  static constexpr std::string_view name = "QueryInvalidation";
  static constexpr std::string_view doc = "Payload of the \"query-invalidation\" event.";
  static constexpr std::string_view event = "query-invalidation";
  static constexpr auto members =
      std::tuple{contract::member("targets", &catalog::QueryInvalidation::targets)};
};

}  // namespace qb
