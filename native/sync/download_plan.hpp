#pragma once

// Works out, from the catalog alone, which downloadable files a sync must fetch: every file of
// the selected objects that is missing on disk or has another size than the one recorded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::sync {

struct PlannedDownload {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string url;
  std::filesystem::path target;
  std::optional<std::int64_t> expected_size;
};

// In the catalog's `ordinal` order; its length is the sync's total.
using DownloadPlan = std::vector<PlannedDownload>;

// An empty filter selects every object.
using ObjectFilter = std::set<std::string, std::less<>>;

// The URL of a stored entry's "download" document on the service at `base_url` (no trailing
// "/"). Fails with "invalid_download_scheme".
Result<std::string> download_url(const Json& download, std::string_view base_url,
                                 std::int64_t numeric_object_id);

// Reads every stored downloadable, records the selected ones already complete on disk as synced
// and plans the rest. One malformed entry anywhere fails the planning with its text, whatever
// the filter selects; nothing is recorded then.
Result<DownloadPlan> plan_downloads(const std::filesystem::path& sync_dir, std::string_view base_url,
                                    const ObjectFilter& filter, const catalog::ReactiveLayer& layer);
// The same on the run's own connection to the folder's catalog.
Result<DownloadPlan> plan_downloads(const catalog::CatalogConnection& connection,
                                    const std::filesystem::path& sync_dir, std::string_view base_url,
                                    const ObjectFilter& filter);

}  // namespace qb::sync
