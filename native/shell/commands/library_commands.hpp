#pragma once

// The library queries the dashboard, the producer panel and the sidebar call, and the two
// commands that hide and show objects and producers. Each checks the sync folder first and
// opens a catalog connection of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/search/filter_request.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// The whole library index, or null for another folder, a missing catalog or an index not yet
// written; "invalid_index_payload" when the stored index breaks its bounds.
Result<std::optional<Json>> read_library_index(AppState& state, const SyncDir& sync_dir);
FilterResult<std::vector<catalog::FilteredProducerSummary>> filtered_producers(
    AppState& state, const SyncDir& sync_dir, const catalog::FilterRequest& filter);
FilterResult<std::vector<catalog::FilteredTagEntry>> filtered_tags(AppState& state, const SyncDir& sync_dir,
                                                                   const catalog::FilterRequest& filter);
Result<std::vector<catalog::ProducerDetailObject>> producer_detail(AppState& state, const SyncDir& sync_dir,
                                                                   const std::string& producer,
                                                                   std::optional<bool> show_hidden,
                                                                   const catalog::FilterRequest& filter,
                                                                   catalog::SyncFilter sync_filter);
Result<catalog::LibraryStats> library_stats(AppState& state, const SyncDir& sync_dir);
Result<std::vector<catalog::SearchMiss>> search_misses(AppState& state, const SyncDir& sync_dir);
Status set_producer_hidden(AppState& state, const SyncDir& sync_dir, const std::string& producer,
                           bool hidden);
Status set_object_hidden(AppState& state, const SyncDir& sync_dir, std::int64_t object_id, bool hidden);

}  // namespace qb::shell
