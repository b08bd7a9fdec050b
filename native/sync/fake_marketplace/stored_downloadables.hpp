#pragma once

// A catalog that holds a fake library's downloadables as a refresh leaves them, for the tests and
// benchmarks of the downloads, which start where a refresh ended. Header-only, so the fake
// marketplace itself stays free of the sync library and the catalog.

#include <cstdint>
#include <vector>

#include "catalog/store/catalog_connection.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/downloadable_entries.hpp"
#include "sync/fake_marketplace/fake_library.hpp"
#include "sync/library_listing.hpp"

namespace qb::fake {

// The stored entries of one object: its preview item as the listing shows it, and its
// downloadables answer with each archive as large as the fake serves it.
inline std::vector<catalog::DownloadableEntry> stored_downloadable_entries(const FakeObject& object) {
  sync::LibraryPreviewItem item;
  item.id = object.id;
  item.name = object.listing_entry.value("name", "");
  item.creator_name = object.listing_entry.value("creatorName", "");
  item.numeric_object_id = object.numeric_id;
  const Json answer = downloadables_document(object, [](const FakeArchive& archive) {
    return static_cast<std::int64_t>(build_zip(archive)->size());
  });
  return std::move(*sync::read_downloadable_entries(to_compact(answer), item));
}

// Adds every object's entries to the catalog's downloadables; the first failure ends it.
inline Status store_downloadables(const catalog::CatalogConnection& connection, const FakeLibrary& library) {
  auto insert = connection.prepare(
      "INSERT INTO downloadables (object_id, producer, pack, file_name, numeric_object_id, payload) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return fail(std::move(insert.error()));
  for (const auto& object : library.objects) {
    for (const catalog::DownloadableEntry& entry : stored_downloadable_entries(object)) {
      const Json head = catalog::downloadable_entry_head(entry.text);
      insert->reset();
      for (const Status& bound :
           {insert->bind(1, object.id), insert->bind(2, head.value("producer", "")),
            insert->bind(3, head.value("pack", "")), insert->bind(4, head.value("fileName", "")),
            insert->bind(5, object.numeric_id), insert->bind(6, entry.text)}) {
        if (!bound) return bound;
      }
      if (auto ran = insert->run(); !ran) return ran;
    }
  }
  return {};
}

}  // namespace qb::fake
