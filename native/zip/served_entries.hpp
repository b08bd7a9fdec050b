#pragma once

// The one rule that ties the archive listing to extraction: the path an entry is listed under is
// the path extraction finds it by, and an entry extraction could not serve is not listed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/zip_reader.hpp"

namespace qb::zip {

// Longest path component a cached file can take, in bytes.
inline constexpr std::size_t kMaxServedComponentBytes = 255;

// The path an entry's stored name is listed and found under: invalid UTF-8 replaced by U+FFFD,
// "\" read as "/", empty and "." components dropped. None for a name no request could reach: a
// folder (ending in a separator), a name holding a NUL byte or a ".." component, one that starts
// with a drive prefix ("C:"), one with a component too long for a file name, and one that leaves
// nothing.
std::optional<std::string> served_entry_path(std::string_view stored_name);

struct ServedEntry {
  std::string path;
  const ZipEntryInfo* entry = nullptr;  // into the reader's entries
};

// The entry extraction serves for `path` (a path as `served_entry_path` gives them): the first
// file entry stored under exactly that name, else the first whose served path it is. None when
// the archive holds no such entry, or when `path` is also a folder of the archive.
const ZipEntryInfo* find_served_entry(const ZipReader& reader, std::string_view path);

// Whether a served path lies below `path` ("x/y" below "x"). A file stored as "x" beside
// entries under "x/" is then not served: in the cache one name cannot be a file and a folder at
// once, and whichever of them was extracted first would make the other fail. The folder wins,
// as it may hold any number of files.
bool is_served_folder(const ZipReader& reader, std::string_view path);

// Every path of the archive that extraction serves, once each, with the entry it serves, in
// central-directory order of those entries. Encrypted entries are left out: they cannot be
// served; so are files whose path is also a folder of served entries.
std::vector<ServedEntry> served_entries(const ZipReader& reader);

}  // namespace qb::zip
