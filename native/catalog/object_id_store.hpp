#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace qb::catalog {

// The ids of the objects the catalog of `sync_dir` holds, read on a read-only connection of its
// own. Never fails: without a readable catalog the set is empty, and nothing is created.
std::set<std::string> read_object_ids(const std::filesystem::path& sync_dir);

}  // namespace qb::catalog
