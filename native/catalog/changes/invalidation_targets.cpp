/*
 * Turns the rowids that commits touched into the set of page queries to refetch and sends that set
 * as one event. `resolve_invalidation_targets` empties the window, asks `targets_for_catalog`
 * about each catalog file and merges the answers, so a target shared by several catalogs is named
 * once. The table's class decides the target; only producer-scoped tables need a look-up, which
 * maps rowids to producer names over a read-only connection. Failures make the answer coarser
 * instead of stopping it: without a connection the table names alone decide, and a failed look-up
 * leaves out producer names but keeps `LibraryTarget`.
 */
#include "catalog/changes/invalidation_targets.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "catalog/store/catalog_connection.hpp"
#include "core/global_event.hpp"
#include "core/log.hpp"

namespace qb::catalog {
namespace {

constexpr const char* kLogTarget = "qb::catalog::reactive";

// The rowids as one JSON array, bound as a single parameter: a window of any size needs one
// statement and never meets SQLite's limit on bound parameters.
// Ascending, so the look-ups walk the table's b-tree in order.
std::string rowid_array(const std::unordered_set<std::int64_t>& rowids) {
  std::vector<std::int64_t> sorted(rowids.begin(), rowids.end());
  std::sort(sorted.begin(), sorted.end());
  std::string text = "[";
  // An estimate of eight characters per id plus the brackets; longer ids merely cost a
  // reallocation. The ids {12, 3} become "[3,12]", and an empty set becomes "[]", which joins with
  // no row.
  text.reserve(sorted.size() * 8 + 2);
  bool first = true;
  for (std::int64_t rowid : sorted) {
    if (!first) text += ',';
    first = false;
    text += std::to_string(rowid);
  }
  text += ']';
  return text;
}

// The producers that the committed catalog holds for the changed rows of one producer-scoped
// table. `table` is one of the fixed names of that class, never outside input. Joining the id
// list (rather than `rowid IN (…)`) spares SQLite building a temporary index of all the ids.
std::vector<std::string> lookup_producers(const CatalogConnection& connection, const std::string& table,
                                          const std::unordered_set<std::int64_t>& rowids) {
  // A table name cannot be a bound parameter, hence the concatenation. Rows deleted since find no
  // partner in the join and yield no producer.
  auto lookup = connection.prepare("SELECT DISTINCT t.producer FROM json_each(?1) AS j JOIN \"" + table +
                                   "\" AS t ON t.rowid = j.value");
  if (!lookup) {
    log::debug(kLogTarget, [&] {
      return "[reactive] failed to prepare resolution query for " + table + ": " + lookup.error();
    });
    return {};
  }
  if (auto bound = lookup->bind(1, rowid_array(rowids)); !bound) {
    log::debug(kLogTarget, [&] {
      return "[reactive] failed to execute resolution query for " + table + ": " + bound.error();
    });
    return {};
  }
  return collect_changed_producers(*lookup);
}

// Ignores the rowids, so it works without opening the catalog; tables with the same target
// collapse in the set.
InvalidationTargets table_level_targets_of(const ChangedRows& changes) {
  InvalidationTargets targets;
  for (const auto& [table, rowids] : changes) {
    if (auto target = table_level_targets(table)) targets.insert(std::move(*target));
  }
  return targets;
}

}  // namespace

// Names match exactly and by case. A table not listed here counts as library, so a new one causes
// a refetch until it is classified. Tables listed as producer-scoped must have a `producer`
// column, which `lookup_producers` reads.
TableClass classify_table(std::string_view table) {
  if (table == "runs" || table == "kv_documents" || table == "schema_version" || table == "search_misses") {
    return TableClass::bookkeeping;
  }
  if (table == "tag_stats" || table == "object_tags" || table == "tag_counts") return TableClass::tags;
  if (table == "synced_files" || table == "downloadables" || table == "producer_objects" ||
      table == "producer_summaries") {
    return TableClass::producer_scoped;
  }
  return TableClass::library;
}

std::optional<InvalidationTarget> table_level_targets(std::string_view table) {
  switch (classify_table(table)) {
    case TableClass::bookkeeping:
      return std::nullopt;
    case TableClass::tags:
      return LibraryTagsTarget{};
    case TableClass::producer_scoped:
    case TableClass::library:
      return LibraryTarget{};
  }
  // Reached only by a value outside the enumerators. Leaving out `default` above lets the compiler
  // warn when a class is added.
  return std::nullopt;
}

std::vector<std::string> collect_changed_producers(Statement& lookup) {
  std::vector<std::string> producers;
  for (;;) {
    auto row = lookup.step();
    // The end of the rows and a failed step leave the same way, so names read before a failure are
    // kept.
    if (!row || !*row) return producers;
    // Asked before the text is read, because SQLite converts a number to text on reading; NULL is
    // skipped here too.
    if (lookup.column_type(0) != SQLITE_TEXT) continue;
    if (auto name = lookup.column_text(0)) producers.push_back(std::move(*name));
  }
}

InvalidationTargets targets_for_catalog(const std::filesystem::path& db_path, const ChangedRows& changes) {
  // Read-only, without hooks or pragmas: only what is committed is looked at.
  auto connection = CatalogConnection::open_file(db_path, ConnectionKind::read_only);
  if (!connection) {
    log::debug(kLogTarget, [&] {
      return "[reactive] read-only connection failed, falling back to table-level: " + connection.error();
    });
    return table_level_targets_of(changes);
  }

  InvalidationTargets targets;
  // Gathered across tables before the cap is applied, so a producer changed in two tables counts
  // once.
  std::set<std::string> producers;
  for (const auto& [table, rowids] : changes) {
    switch (classify_table(table)) {
      case TableClass::bookkeeping:
        break;
      case TableClass::tags:
        targets.insert(LibraryTagsTarget{});
        break;
      case TableClass::library:
        targets.insert(LibraryTarget{});
        break;
      case TableClass::producer_scoped:
        for (auto& name : lookup_producers(*connection, table, rowids)) producers.insert(std::move(name));
        // Added even when the look-up names nobody, which covers deleted rows and failed look-ups.
        targets.insert(LibraryTarget{});
        break;
    }
  }

  // 20 producers give 20 targets beside the library one; 21 give none. Dropping the names is
  // enough, as the branch that gathers them has already added `LibraryTarget`.
  if (producers.size() <= kProducerTargetCap) {
    for (const auto& name : producers) targets.insert(ProducerTarget{name});
  } else {
    log::debug(kLogTarget, [&] {
      return "[reactive] " + std::to_string(producers.size()) + " producers exceeds cap " +
             std::to_string(kProducerTargetCap) + ", collapsing to Library";
    });
  }
  return targets;
}

void resolve_invalidation_targets(ChangeWindow& window, EventEmitter& emitter) {
  if (window.empty()) return;
  // Emptied before the work starts, so changes whose event fails are not announced again with the
  // next window.
  const ChangeWindow entries = std::exchange(window, ChangeWindow{});

  InvalidationTargets targets;
  for (const auto& [db_path, changes] : entries) {
    // The cap holds per catalog: two catalogs with 20 different producers each still give 40
    // producer targets.
    targets.merge(targets_for_catalog(db_path, changes));
  }
  // The case of a window with bookkeeping changes alone.
  if (targets.empty()) return;

  QueryInvalidation invalidation{{targets.begin(), targets.end()}};
  // An exception leaving this function would end the forwarder's loop and with it later
  // announcements.
  try {
    emit_global_event(emitter, invalidation);
  } catch (const std::exception& e) {
    log::warn(kLogTarget, std::string("[reactive] failed to emit query-invalidation: ") + e.what());
  } catch (...) {
    log::warn(kLogTarget, "[reactive] failed to emit query-invalidation: unknown error");
  }
}

}  // namespace qb::catalog
