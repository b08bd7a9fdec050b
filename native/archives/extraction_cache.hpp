#pragma once

// The layout of the extraction cache: {syncDir}/.qb/extracted/{producer}/{objectName}/
// {archiveFilename}/{entry path}, the three names each cleaned into one folder name.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archives/extract_request.hpp"

namespace qb::archives {

// The cache root of a sync folder.
std::filesystem::path extraction_cache_root(const std::filesystem::path& sync_dir);

// The components of the cache root below the sync folder.
const std::vector<std::string>& cache_root_components();

// Where one entry lands, below a sync folder: the folders to walk and the file's name.
struct CacheDestination {
  std::vector<std::string> folders;  // from the sync folder down, ".qb" first
  std::string file_name;

  // The destination below `sync_dir`.
  std::filesystem::path under(const std::filesystem::path& sync_dir) const;
};

// The destination of the entry `lookup_name` (checked, "/"-separated, see entry_path.hpp) of
// the archive the request names.
CacheDestination cache_destination(const ExtractRequest& request, std::string_view lookup_name);

}  // namespace qb::archives
