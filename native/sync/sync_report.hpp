#pragma once

// The "sync_report" document that a sync rewrites at each stage of its work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::sync {

// Stores {completed, durationMs (only when given), failed, generatedAt, status, totalSelected}
// (sync_report_document.hpp) on a connection of its own. Fails with the catalog's text.
Status write_sync_report(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                         std::string_view status, std::int64_t completed, std::int64_t failed,
                         std::int64_t total, std::optional<std::int64_t> duration_ms = std::nullopt);

// The same on the caller's connection (a run's own), inside its transaction when one is open.
Status write_sync_report(const catalog::CatalogConnection& connection, std::string_view status,
                         std::int64_t completed, std::int64_t failed, std::int64_t total,
                         std::optional<std::int64_t> duration_ms = std::nullopt);

}  // namespace qb::sync
