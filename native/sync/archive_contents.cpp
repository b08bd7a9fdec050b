#include "sync/archive_contents.hpp"

#include <utility>

#include "catalog/store/downloadable_document.hpp"
#include "catalog/store/transaction.hpp"
#include "zip/served_entries.hpp"
#include "zip/zip_reader.hpp"

namespace qb::sync {

namespace stored = catalog::downloadable_document;

Result<ArchiveEntryList> list_zip_entries(const std::string& path) {
  auto reader = zip::open_zip_archive(path);
  if (!reader) {
    const bool opening = reader.error().stage == zip::ZipOpenError::Stage::open_file;
    return fail((opening ? "open: " : "zip: ") + reader.error().text);
  }
  for (const auto& entry : (*reader)->entries()) {
    if (auto located = (*reader)->locate_entry_data(entry.index); !located) {
      return fail("entry " + std::to_string(entry.index) + ": " + located.error());
    }
  }
  // Only what extraction serves, under the text it serves it by.
  auto served = zip::served_entries(**reader);
  ArchiveEntryList entries;
  entries.reserve(served.size());
  for (auto& entry : served) entries.push_back({std::move(entry.path), entry.entry->size});
  return entries;
}

Json collect_archive_file_entries(const ArchiveEntryList& entries) {
  Json files = Json::array();
  for (const auto& entry : entries)
    files.push_back(Json{{stored::kPath, entry.path}, {stored::kSize, entry.size}});
  return files;
}

namespace {

// The record with the listing in place of its archive's contents; a record that does not
// describe an archive stays as it was.
Json with_contents(Json payload, const ArchiveEntryList& entries) {
  if (payload.is_object()) {
    auto kind = payload.find(stored::kKind);
    if (kind != payload.end() && kind->is_object()) {
      auto type = kind->find(stored::kType);
      if (type != kind->end() && type->is_string() &&
          type->get_ref<const std::string&>() == stored::kArchiveType) {
        (*kind)[stored::kContents] = Json{{stored::kFiles, collect_archive_file_entries(entries)},
                                          {stored::kStatus, stored::kAvailable}};
      }
    }
  }
  return payload;
}

}  // namespace

Status store_archive_contents(const catalog::CatalogConnection& connection, std::string_view object_id,
                              std::string_view file_name, const ArchiveEntryList& entries) {
  // Listings of one sync and the refresh's writer rewrite records side by side.
  auto transaction = catalog::Transaction::begin_immediate(connection);
  if (!transaction) return fail("begin: " + transaction.error());
  if (auto written = write_archive_contents(connection, object_id, file_name, entries); !written)
    return written;
  if (auto committed = transaction->commit(); !committed) return fail("commit: " + committed.error());
  return {};
}

Status write_archive_contents(const catalog::CatalogConnection& connection, std::string_view object_id,
                              std::string_view file_name, const ArchiveEntryList& entries) {
  auto writer = ArchiveContentsWriter::prepare(connection);
  if (!writer) return fail(std::move(writer.error()));
  return writer->write(object_id, file_name, entries);
}

Result<ArchiveContentsWriter> ArchiveContentsWriter::prepare(const catalog::CatalogConnection& connection) {
  auto query = connection.prepare(
      "SELECT ordinal, payload FROM downloadables WHERE object_id = ?1 AND file_name = ?2 ORDER BY "
      "ordinal");
  if (!query) return fail("query: " + query.error());
  auto update = connection.prepare("UPDATE downloadables SET payload = ?1 WHERE ordinal = ?2");
  if (!update) return fail("update: " + update.error());
  return ArchiveContentsWriter(std::move(*query), std::move(*update));
}

Status ArchiveContentsWriter::write(std::string_view object_id, std::string_view file_name,
                                    const ArchiveEntryList& entries) {
  // Two archives of one object may share a name, and so the file on disk: each record gets the
  // listing and keeps the rest of its own document (its download, its size).
  std::vector<std::pair<std::int64_t, std::string>> records;
  query_.reset();
  if (auto b = query_.bind(1, object_id); !b) return fail("query: " + b.error());
  if (auto b = query_.bind(2, file_name); !b) return fail("query: " + b.error());
  while (true) {
    auto row = query_.step();
    if (!row) return fail("query: " + row.error());
    if (!*row) break;
    auto text = query_.column_text(1);
    if (!text) return fail("query: Invalid column type Null at index: 1, name: payload");
    records.emplace_back(query_.column_int64(0), std::move(*text));
  }
  query_.reset();
  if (records.empty()) return fail("query: Query returned no rows");

  for (const auto& [ordinal, text] : records) {
    auto payload = parse_json(text);
    if (!payload) return fail("parse: " + payload.error());
    // Keys of parsed documents are held sorted, so the compact text keeps the stored order.
    const std::string written = to_compact(with_contents(std::move(*payload), entries));
    update_.reset();
    if (auto b = update_.bind(1, written); !b) return fail("update: " + b.error());
    if (auto b = update_.bind(2, ordinal); !b) return fail("update: " + b.error());
    if (auto done = update_.run(); !done) return fail("update: " + done.error());
  }
  return {};
}

}  // namespace qb::sync
