#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "core/failure.hpp"
#include "sync/object_fetches.hpp"

namespace qb::sync {

// What the index step of a refresh works from.
struct RefreshIndexPlan {
  std::filesystem::path sync_dir;
  // The number of objects the listing kept, fetched or not: the library's total.
  std::int64_t remote_count = 0;
  // The ids of those objects: what the catalog keeps.
  std::set<std::string> listed_ids;
  // Whether objects missing from the listing are removed. A listing cut short by a producer
  // filter or an item limit does not describe the whole library, so it removes nothing.
  bool remove_unlisted = true;
};

// Sent after each fetch result is taken: how many of the remote count have been taken.
using ScanProgress = std::function<void(std::int64_t current, std::int64_t total)>;

// The index step of a refresh: takes the fetch results as they finish, embeds and writes each
// fetched object in its own transaction on one connection and one index writer, then runs the
// closing steps, each committed alone: the library's meta row, the removal of unlisted objects,
// the repair of every producer summary, the tag statistics and the report. Answers the number of
// downloadable files written. A failed fetch is logged and skipped; a failed write or closing
// step ends the step with pipelineError and the failure's text; the run's cancellation, seen
// while results are awaited, ends it with cancelled. Either way objects already written stay and
// nothing is removed unless the closing steps were reached.
Outcome<std::int64_t> refresh_index(const RefreshIndexPlan& plan, ObjectFetches& fetches,
                                    const CancellationToken& run, const catalog::ReactiveLayer& layer,
                                    catalog::EmbeddingService& embedding, const ScanProgress& progress);

}  // namespace qb::sync
