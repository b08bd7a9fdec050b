#pragma once

// The user's hidden flags on objects and producers. Each change is one transaction on a writing
// connection, so its change capture announces it as one batch, or not at all when it fails.

#include <cstdint>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Sets the flag of one object and refreshes its producer's summary. An id that no object has
// changes nothing and is no error.
Status set_object_hidden(const CatalogConnection& connection, std::int64_t numeric_id, bool hidden);

// Sets the flag of a producer (name compared exactly) and of every object it has now, so
// showing it again also shows objects that were hidden one by one.
Status set_producer_hidden(const CatalogConnection& connection, std::string_view producer, bool hidden);

}  // namespace qb::catalog
