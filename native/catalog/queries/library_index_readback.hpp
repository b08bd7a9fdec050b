#pragma once

// The whole library index as one document, rebuilt from the rows the refresh wrote, and the
// bounds it must keep before it is handed to the page.

#include <cstddef>
#include <optional>

#include "catalog/store/catalog_connection.hpp"
#include "core/json.hpp"

namespace qb::catalog {

inline constexpr std::size_t kMaxIndexDownloadables = 2'000'000;
inline constexpr std::size_t kMaxIndexObjects = 200'000;
// Object ids are short service keys; a longer one means a damaged document.
inline constexpr std::size_t kMaxIndexObjectIdBytes = 512;

// {"downloadables":[…],"generatedAt":…,"objects":{…},"totalObjects":…,"version":…}, every
// object's keys in byte order. None when no index was written yet, a statement fails, a column
// has another type, or a stored document is not JSON.
std::optional<Json> assemble_library_index(const CatalogConnection& connection);

// True when the version is the current one, the counts keep their bounds and every file
// document passes `all_downloadables_valid`.
bool validate_library_index(const Json& document);

// Every entry is an object whose "objectId", "producer", "pack" and "fileName" are strings, the
// id at most `kMaxIndexObjectIdBytes` long. Producer, pack and file names are the service's and
// have no length bound here: one long name must not make the whole library unreadable.
bool all_downloadables_valid(const Json& downloadables);

}  // namespace qb::catalog
