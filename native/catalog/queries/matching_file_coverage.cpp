#include "catalog/queries/matching_file_coverage.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

#include "catalog/store/json_each_text.hpp"
#include "catalog/store/object_file_figures.hpp"

namespace qb::catalog {
namespace {

bool holds(const std::vector<std::int64_t>& sorted_ids, std::int64_t id) {
  return std::binary_search(sorted_ids.begin(), sorted_ids.end(), id);
}

// The ids the statement yields in its first column, sorted.
Result<std::vector<std::int64_t>> sorted_ids_of(Statement& statement) {
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    ids.push_back(statement.column_int64(0));
  }
  std::ranges::sort(ids);
  return ids;
}

// The objects that have files, in order, as long as each is one of `matching` (sorted); none
// once a file belongs to another object or to none. Where only a fraction of the library matches,
// one of the first few is no candidate and the answer is in. Ids of another kind than integers
// order after them (a fraction among them), so the walk comes upon them too.
Result<std::optional<std::vector<std::int64_t>>> owners_of_files(const CatalogConnection& connection,
                                                                 const std::vector<std::int64_t>& matching) {
  const auto other_files = std::optional<std::vector<std::int64_t>>();
  auto kept = has_object_file_figures(connection);
  if (!kept) return fail(kept.error());
  // The kept figures hold a row for each object and producer of its files, so the owners are
  // read one row each; otherwise each is found by one seek in the files' index past the last
  // one's id instead of stepping over every file.
  auto first_owner = connection.prepare(
      *kept ? "SELECT numeric_object_id FROM object_file_figures WHERE file_count > 0 ORDER BY "
              "numeric_object_id"
            : "SELECT numeric_object_id FROM downloadables ORDER BY numeric_object_id LIMIT 1");
  if (!first_owner) return fail(first_owner.error());
  std::optional<Statement> next_owner;
  if (!*kept) {
    auto prepared = connection.prepare(
        "SELECT numeric_object_id FROM downloadables WHERE numeric_object_id > ?1 "
        "ORDER BY numeric_object_id LIMIT 1");
    if (!prepared) return fail(prepared.error());
    next_owner.emplace(std::move(*prepared));
  }
  std::vector<std::int64_t> owner_ids;
  for (Statement* owner = &*first_owner;;) {
    auto row = owner->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // An id of another kind than an integer equals no object's id.
    if (owner->column_type(0) != SQLITE_INTEGER) return other_files;
    const std::int64_t id = owner->column_int64(0);
    // An object whose files are filed under several producers has a row for each.
    if (!owner_ids.empty() && owner_ids.back() == id) continue;
    if (!holds(matching, id)) return other_files;
    owner_ids.push_back(id);
    if (!next_owner) continue;
    owner = &*next_owner;
    owner->reset();
    if (auto bound = owner->bind(1, id); !bound) return fail(bound.error());
  }
  return std::optional(std::move(owner_ids));
}

}  // namespace

Result<std::optional<MatchingObjectsHoldingEveryFile>> matching_objects_holding_every_file(
    const CatalogConnection& connection, std::span<const std::int64_t> candidates, bool show_hidden) {
  const auto other_files = std::optional<MatchingObjectsHoldingEveryFile>();
  std::vector<std::int64_t> matching(candidates.begin(), candidates.end());
  std::ranges::sort(matching);
  matching.erase(std::unique(matching.begin(), matching.end()), matching.end());

  auto owners = owners_of_files(connection, matching);
  if (!owners) return fail(owners.error());
  if (!*owners) return other_files;
  const std::vector<std::int64_t>& owner_ids = **owners;

  // Every file's object is a candidate: it matches when it is a listed object, and shown unless
  // hidden objects match too. The few hidden ones come from their own small index.
  std::vector<std::int64_t> hidden_ids;
  if (!show_hidden) {
    auto hidden = connection.prepare("SELECT numeric_id FROM producer_objects WHERE hidden <> 0");
    if (!hidden) return fail(hidden.error());
    auto ids = sorted_ids_of(*hidden);
    if (!ids) return fail(ids.error());
    hidden_ids = std::move(*ids);
    for (const std::int64_t id : hidden_ids) {
      if (holds(owner_ids, id)) return other_files;
    }
  }
  // Each listed object once, with its producer, from the narrowest index that holds them all
  // (which lists them by producer): the file owners are found among them and the matching ones
  // counted.
  auto listed = connection.prepare("SELECT numeric_id, producer FROM producer_objects");
  if (!listed) return fail(listed.error());
  std::size_t owners_listed = 0;
  std::map<std::string, std::int64_t, std::less<>> counts;
  std::int64_t* last_count = nullptr;
  std::string last_producer;
  bool countable = true;
  for (;;) {
    auto row = listed->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::int64_t id = listed->column_int64(0);
    if (holds(owner_ids, id)) ++owners_listed;
    if (!countable || !holds(matching, id) || holds(hidden_ids, id)) continue;
    if (listed->column_type(1) != SQLITE_TEXT) {
      countable = false;
      continue;
    }
    const std::string_view producer = listed->column_text_view(1);
    if (last_count == nullptr || producer != last_producer) {
      last_producer.assign(producer);
      last_count = &counts.try_emplace(last_producer, 0).first->second;
    }
    ++*last_count;
  }
  if (owners_listed != owner_ids.size()) return other_files;
  MatchingObjectsHoldingEveryFile every_file;
  if (countable) every_file.counts_json = name_counts_json(counts);
  return std::optional(std::move(every_file));
}

Result<bool> matching_objects_hold_every_file(const CatalogConnection& connection,
                                              std::span<const std::int64_t> candidates, bool show_hidden) {
  auto every_file = matching_objects_holding_every_file(connection, candidates, show_hidden);
  if (!every_file) return fail(every_file.error());
  return every_file->has_value();
}

}  // namespace qb::catalog
