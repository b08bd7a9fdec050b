#pragma once

// The library filter the page sends with every library query: the search text and chosen tags
// narrow the objects, the rest says how to show them.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/contract.hpp"

namespace qb::catalog {

struct FilterRequest {
  std::string search;
  std::vector<std::string> tags;
  std::optional<std::string> sort;
  std::optional<bool> show_hidden;
};

}  // namespace qb::catalog

namespace qb {

template <>
struct Contract<catalog::FilterRequest> {
  using S = catalog::FilterRequest;
  static constexpr std::string_view name = "FilterRequest";
  static constexpr std::string_view doc = "The library filter shared by the library queries.";
  static constexpr auto members = std::tuple{
      contract::member("search", &S::search, "The search text as typed."),
      contract::member("tags", &S::tags, "Chosen tags, by display name."),
      contract::member("sort", &S::sort),
      contract::member("showHidden", &S::show_hidden),
  };
};

}  // namespace qb
