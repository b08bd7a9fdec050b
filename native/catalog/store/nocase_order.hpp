#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

namespace qb::catalog {

// SQLite's NOCASE collation worked out in C++, for rows ordered after they are read: ASCII letters
// folded, then the shorter text first. Below zero when `a` comes first.
inline int compare_nocase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int order = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(common));
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace qb::catalog
