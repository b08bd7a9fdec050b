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
// too long for a file name ("zip entry name too long: {}").
Result<std::string> entry_lookup_name(std::string_view entry_path);

// A stored name as the archive listing records it: "\" turned into "/", empty components dropped.
std::string normalised_entry_name(std::string_view stored_name);

}  // namespace qb::archives
