#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/embedding/embedding_service.hpp"
#include "catalog/store/downloadable_entry.hpp"
#include "core/json.hpp"

namespace qb::catalog {

// What one object fetch of a refresh yields: the listing item's fields, the object's downloadable
// file documents in the order the refresh built them, and its detail document when the refresh
// got one.
struct FetchedObject {
  std::string object_id;
  // As the library listing gave it; only the embedding text reads it.
  std::string producer_name;
  std::vector<DownloadableEntry> downloadables;
  std::optional<std::string> library_added_at;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> published_at;
  std::optional<std::string> source;
  std::optional<Json> detail;
};

// What the embedding of the object for the index reads of it; valid while `object` lives.
inline FetchedObjectView embedding_view(const FetchedObject& object) {
  return {object.object_id, object.producer_name, object.downloadables,
          object.detail ? &*object.detail : nullptr};
}

}  // namespace qb::catalog
