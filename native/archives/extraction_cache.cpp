/*
 * Computes where an extracted entry lives: a list of folder names and a file name, which `under`
 * joins to a sync folder. The request's three names are cleaned into single segments, while the
 * lookup name is only split at its slashes and has to arrive already checked.
 */
#include "archives/extraction_cache.hpp"

#include "catalog/store/synced_file_layout.hpp"

namespace qb::archives {

std::filesystem::path extraction_cache_root(const std::filesystem::path& sync_dir) {
  return sync_dir / ".qb" / "extracted";
}

// Has to name the same folders as `extraction_cache_root`. The list is built on the first call,
// and the reference stays valid afterwards.
const std::vector<std::string>& cache_root_components() {
  static const std::vector<std::string> components{".qb", "extracted"};
  return components;
}

std::filesystem::path CacheDestination::under(const std::filesystem::path& sync_dir) const {
  std::filesystem::path path = sync_dir;
  for (const auto& folder : folders) path /= folder;
  return path / file_name;
}

CacheDestination cache_destination(const ExtractRequest& request, std::string_view lookup_name) {
  CacheDestination destination;
  destination.folders = cache_root_components();
  destination.folders.push_back(catalog::sanitize_path_segment(request.producer));
  destination.folders.push_back(catalog::sanitize_path_segment(request.object_name));
  destination.folders.push_back(catalog::sanitize_path_segment(request.archive_filename));
  // For "STL/model.stl" the slash at 3 adds the folder "STL", `start` becomes 4 and the rest,
  // "model.stl", is the file name.
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = lookup_name.find('/', start);
    if (slash == std::string_view::npos) {
      destination.file_name = std::string(lookup_name.substr(start));
      break;
    }
    destination.folders.emplace_back(lookup_name.substr(start, slash - start));
    start = slash + 1;
  }
  return destination;
}

}  // namespace qb::archives
