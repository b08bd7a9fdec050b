#pragma once

#include <optional>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The document stored under `key`; none when there is none or it cannot be read as JSON.
std::optional<Json> read_kv_document(const CatalogConnection& connection, std::string_view key);

// Stores `document` under `key` as compact JSON, replacing an earlier one.
Status write_kv_document(const CatalogConnection& connection, std::string_view key, const Json& document);

}  // namespace qb::catalog
