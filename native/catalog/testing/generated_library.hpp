#pragma once

// A library of any size, shaped like what a refresh fetches: producers of different sizes,
// packs, files with sizes and dates, and detail documents with names, descriptions and tags.

#include <cstdint>
#include <filesystem>

#include "catalog/index/fetched_object.hpp"
#include "core/result.hpp"

namespace qb::catalog::testing {

// Object `index` (0-based) of a generated library of `total` objects; the same for the same
// arguments.
FetchedObject generated_object(std::int64_t index, std::int64_t total);

// Replaces the catalog of `sync_dir` with a generated library of `total` objects written through
// the index writer, with vectors and synonyms from the models folder when it holds a model.
Status write_generated_library(const std::filesystem::path& sync_dir, std::int64_t total,
                               const std::filesystem::path& models_folder);

}  // namespace qb::catalog::testing
