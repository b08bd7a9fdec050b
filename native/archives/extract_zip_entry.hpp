#pragma once

#include <filesystem>
#include <string_view>

#include "archives/extraction_cache.hpp"
#include "core/result.hpp"

namespace qb::archives {

// Extracts one entry of a ZIP archive into the cache below `sync_folder` (canonical, already
// authorised) and answers the file's path there. Blocking: callers run it on the blocking pool.
//
// A cached copy not older than the archive is answered without opening it. Otherwise the entry
// is streamed into a uniquely named temporary file beside the destination, written as a plain
// 0644 file whatever the archive says, and renamed into place, so readers only ever see a
// complete file and two extractions of one entry never write the same temporary file. Every
// folder is entered without following symbolic links: nothing lands outside the cache.
Result<std::filesystem::path> extract_zip_entry(const std::filesystem::path& archive,
                                                std::string_view entry_path,
                                                const std::filesystem::path& sync_folder,
                                                const CacheDestination& destination);

}  // namespace qb::archives
