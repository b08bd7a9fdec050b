#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/changes/change_channel.hpp"
#include "catalog/changes/query_invalidation.hpp"
#include "catalog/store/statement.hpp"
#include "core/events.hpp"

namespace qb::catalog {

// Most producer detail views one catalog may invalidate in one window; more become `LibraryTarget`.
inline constexpr std::size_t kProducerTargetCap = 20;

using InvalidationTargets = std::set<InvalidationTarget>;

// What a changed row of a table means to the page.
enum class TableClass { bookkeeping, tags, producer_scoped, library };
TableClass classify_table(std::string_view table);

// The target of a table without looking into the catalog (a producer-scoped table gives
// `LibraryTarget` alone); none for bookkeeping tables.
std::optional<InvalidationTarget> table_level_targets(std::string_view table);

// Steps a lookup whose parameters are bound and collects column 0 as text, row by row. A value
// that is not text is skipped; a failing step ends the list.
std::vector<std::string> collect_changed_producers(Statement& lookup);

// The targets of the rows one catalog changed, naming the producers the committed catalog holds
// for them (at most `kProducerTargetCap`).
InvalidationTargets targets_for_catalog(const std::filesystem::path& db_path, const ChangedRows& changes);

// The forwarder's gathered changes, by catalog file; paths compare element by element.
using ChangeWindow = std::map<std::filesystem::path, ChangedRows>;

// Empties `window` and emits at most one `query-invalidation` with the union of the targets of
// every catalog in it. Failures end in log messages.
void resolve_invalidation_targets(ChangeWindow& window, EventEmitter& emitter);

}  // namespace qb::catalog
