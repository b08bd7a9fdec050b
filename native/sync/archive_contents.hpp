#pragma once

// The real file list of a downloaded ZIP archive, read from its central directory, and its place
// in the archive's catalog record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::sync {

struct ArchiveEntry {
  std::string path;  // "/"-separated, never empty, no leading, trailing or doubled "/"
  std::uint64_t size = 0;
};

using ArchiveEntryList = std::vector<ArchiveEntry>;

// An entry name as stored: "\" read as "/", empty pieces dropped, invalid UTF-8 replaced by
// U+FFFD. Empty for a name made only of separators.
std::string normalized_entry_path(std::string_view name);

// The file entries of a ZIP archive in central-directory order, with their declared
// uncompressed sizes. Reads only the central directory and each entry's local header; folder
// entries and names made only of separators are skipped. Fails with "open: {}", "zip: {}" or
// "entry {}: {}".
Result<ArchiveEntryList> list_zip_entries(const std::string& path);

// [{"path","size"}…] in the list's order.
Json collect_archive_file_entries(const ArchiveEntryList& entries);

// Replaces the contents of every archive record of (object id, file name) with `entries`, in
// one transaction; each record keeps the rest of its own document. A record that does not
// describe an archive is written back unchanged. Fails
// with "begin: {}", "query: {}", "parse: {}", "serialize: {}", "update: {}" or "commit: {}".
Status store_archive_contents(const catalog::CatalogConnection& connection, std::string_view object_id,
                              std::string_view file_name, const ArchiveEntryList& entries);

}  // namespace qb::sync
