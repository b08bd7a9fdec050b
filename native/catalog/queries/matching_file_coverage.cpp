#include "catalog/queries/matching_file_coverage.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace qb::catalog {

Result<bool> matching_objects_hold_every_file(const CatalogConnection& connection,
                                              std::span<const std::int64_t> candidates, bool show_hidden) {
  std::vector<std::int64_t> matching(candidates.begin(), candidates.end());
  std::ranges::sort(matching);
  matching.erase(std::unique(matching.begin(), matching.end()), matching.end());

  // The objects that have files, in order from their index: where only a fraction of the library
  // matches, one of the first few is no candidate and the answer is in.
  auto owners =
      connection.prepare("SELECT DISTINCT numeric_object_id FROM downloadables ORDER BY numeric_object_id");
  if (!owners) return fail(owners.error());
  std::vector<std::int64_t> owner_ids;
  for (;;) {
    auto row = owners->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (owners->column_type(0) != SQLITE_INTEGER) return false;
    const std::int64_t id = owners->column_int64(0);
    if (!std::binary_search(matching.begin(), matching.end(), id)) return false;
    owner_ids.push_back(id);
  }
  if (owner_ids.empty()) return true;

  // Every file's object is a candidate: it matches when it is a listed object, and shown unless
  // hidden objects match too. The few hidden ones come from their own small index.
  if (!show_hidden) {
    auto hidden = connection.prepare("SELECT numeric_id FROM producer_objects WHERE hidden <> 0");
    if (!hidden) return fail(hidden.error());
    for (;;) {
      auto row = hidden->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      if (std::binary_search(owner_ids.begin(), owner_ids.end(), hidden->column_int64(0))) return false;
    }
  }
  // Each listed object's id once, from the narrowest index that holds them all.
  auto listed = connection.prepare("SELECT numeric_id FROM producer_objects");
  if (!listed) return fail(listed.error());
  std::size_t owners_listed = 0;
  for (;;) {
    auto row = listed->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (std::binary_search(owner_ids.begin(), owner_ids.end(), listed->column_int64(0))) ++owners_listed;
  }
  return owners_listed == owner_ids.size();
}

}  // namespace qb::catalog
