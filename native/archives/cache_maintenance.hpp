#pragma once

// Measuring and removing the extraction cache of a sync folder as a whole. The walks never
// follow a symbolic link: a link inside the cache is neither counted nor followed, and removing
// the cache removes the link itself. They hold a bounded number of descriptors, so no width or
// depth of the cache makes them run out.

#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace qb::archives {

// The bytes of everything the walk can read below the cache root; 0 without a cache. Never
// fails: what cannot be read counts as nothing.
std::uint64_t extraction_cache_size(const std::filesystem::path& sync_folder);

// Removes the cache root with everything in it; no cache is no failure. Fails with
// "remove cache: {}" when something stays; what could be removed stays removed.
Status clear_extraction_cache(const std::filesystem::path& sync_folder);

// The clean-up at exit: like the clear, but a failure is only logged at level warn.
void remove_extraction_cache_at_exit(const std::filesystem::path& sync_folder);

}  // namespace qb::archives
