#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The catalog of a sync folder: `<sync folder>/.qb/library.db`. Change capture names catalogs by
// exactly this path.
std::filesystem::path catalog_file_path(const std::filesystem::path& sync_dir);

// Opens the catalog for writing: creates the metadata folder and the file when missing, installs
// the change hooks, sets WAL and the busy timeout, creates missing tables and verifies the schema
// version. The sync folder is used as handed over; callers authorise it first.
Result<CatalogConnection> open_catalog(const std::filesystem::path& sync_dir, const ReactiveLayer& layer);

// Opens an existing catalog for reading only; none when there is no catalog file. Creates
// nothing and checks no version.
Result<std::optional<CatalogConnection>> open_catalog_read_only(const std::filesystem::path& sync_dir);

// The catalog's clock: UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ".
Result<std::string> catalog_now(const CatalogConnection& connection);

// The exact text of a refused catalog.
std::string schema_version_mismatch_text(std::int64_t found);

}  // namespace qb::catalog
