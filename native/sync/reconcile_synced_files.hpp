#pragma once

// Brings the catalog's record of synced files in line with the disk: downloadables without a
// record are looked for (at their expected place, then in the producer's other pack folders)
// and recorded when found; records whose file has gone are removed, but only when the sync
// folder itself can be looked up, so an unmounted drive never empties the table, and never
// for a file in a folder that cannot be read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/synced_file_record.hpp"
#include "core/contract.hpp"
#include "core/result.hpp"
#include "sync/sync_report_document.hpp"

namespace qb::sync {

struct SyncReportSummary {
  std::string generated_at;
};

// `sync_folder` is the authorised folder; `sync_dir` the text the page gave, for the log.
// Answers the records kept, in the table's order, followed by the new ones in catalog order.
Result<std::vector<catalog::SyncedFileRecord>> reconcile_synced_files(
    const std::filesystem::path& sync_folder, std::string_view sync_dir, const catalog::ReactiveLayer& layer);

// The first direct subfolder of `folder` (links skipped, listing order) that holds `name`.
std::optional<std::filesystem::path> find_file_in_subdirs(const std::filesystem::path& folder,
                                                          const std::string& name);

// Every record of the catalog; none yet without a catalog.
Result<std::vector<catalog::SyncedFileRecord>> read_synced_files(const std::filesystem::path& sync_folder);

// The time of the last sync report; none without a catalog or a report. A report that is not an
// object with a text "generatedAt": "invalid_sync_report".
Result<std::optional<SyncReportSummary>> read_sync_report(const std::filesystem::path& sync_folder);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::SyncReportSummary> {
  static constexpr std::string_view name = "SyncReportSummary";
  static constexpr std::string_view doc = "The last sync report.";
  static constexpr auto members = std::tuple{
      contract::member(sync::sync_report_document::kGeneratedAt, &sync::SyncReportSummary::generated_at)};
};

}  // namespace qb
