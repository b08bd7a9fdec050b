#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::archives {

// Longest file name the cache can hold, in bytes.
inline constexpr std::size_t kMaxEntryNameBytes = 255;

// Checks an entry path from the page before anything is read or written, and answers the name
// to look up in the archive: its components, "/" and "\" both separating them, without "." and
// empty components, joined with "/". Refuses absolute paths, drive and device prefixes and NUL
// bytes ("absolute zip entry path rejected: {}"), ".." components ("path traversal in zip entry
// rejected: {}"), paths that leave nothing ("empty zip entry path rejected: {}") and components
// too long for a file name ("zip entry name too long: {}"). A path the archive listing gives is
// its own lookup name (zip/served_entries.hpp).
Result<std::string> entry_lookup_name(std::string_view entry_path);

}  // namespace qb::archives
