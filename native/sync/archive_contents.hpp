#pragma once

// The real file list of a downloaded ZIP archive, read from its central directory, and its place
// in the archive's catalog record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "catalog/store/statement.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::sync {

struct ArchiveEntry {
  std::string path;  // the text extraction finds the entry by (zip/served_entries.hpp)
  std::uint64_t size = 0;
};

using ArchiveEntryList = std::vector<ArchiveEntry>;

// The files extraction can serve from a ZIP archive, each under the path it is served by, once,
// in central-directory order, with their declared uncompressed sizes. Reads only the central
// directory and each entry's local header; folders, encrypted entries and names no request can
// reach (".." in them, nothing but separators, ...) are left out. Fails with "open: {}",
// "zip: {}" or "entry {}: {}".
Result<ArchiveEntryList> list_zip_entries(const std::string& path);

// [{"path","size"}…] in the list's order.
Json collect_archive_file_entries(const ArchiveEntryList& entries);

// Replaces the contents of every archive record of (object id, file name) with `entries`, in
// one transaction; each record keeps the rest of its own document. A record that does not
// describe an archive is written back unchanged. Fails
// with "begin: {}", "query: {}", "parse: {}", "serialize: {}", "update: {}" or "commit: {}".
Status store_archive_contents(const catalog::CatalogConnection& connection, std::string_view object_id,
                              std::string_view file_name, const ArchiveEntryList& entries);

// The same inside the caller's open transaction; never "begin: {}" or "commit: {}".
Status write_archive_contents(const catalog::CatalogConnection& connection, std::string_view object_id,
                              std::string_view file_name, const ArchiveEntryList& entries);

// `write_archive_contents` for many archives in one transaction (a sync's batch), through
// statements prepared once: preparing them compiles the catalog's triggers, which costs more
// than the writes themselves. Lives no longer than its connection.
class ArchiveContentsWriter {
 public:
  static Result<ArchiveContentsWriter> prepare(const catalog::CatalogConnection& connection);
  Status write(std::string_view object_id, std::string_view file_name, const ArchiveEntryList& entries);

 private:
  ArchiveContentsWriter(catalog::Statement query, catalog::Statement update)
      : query_(std::move(query)), update_(std::move(update)) {}
  catalog::Statement query_;
  catalog::Statement update_;
};

}  // namespace qb::sync
