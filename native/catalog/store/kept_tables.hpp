#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Tables of figures that triggers keep current, whoever writes the catalog, so that a query reads
// a few kept rows instead of counting the library on every call.

// The statement creating trigger `name` (unless the catalog has it) that runs `body`, statements
// each ending in ';', `event` ("AFTER INSERT ON t", with an optional WHEN clause).
std::string trigger_sql(std::string_view name, std::string_view event, std::string_view body);

// Runs `statements` one after the other, stopping at the first that fails.
Status execute_each(const CatalogConnection& connection, std::span<const std::string> statements);

// Whether the catalog has every table of `tables`. A read-only connection to a catalog that no
// writer has opened since they were introduced must count without them.
Result<bool> has_tables(const CatalogConnection& connection, std::initializer_list<std::string_view> tables);

// Runs `create` (the tables, their filling and their triggers) unless the catalog has `tables`
// already, all in one immediate transaction: tables without their figures, or figures without
// their triggers, would never be right later.
Status ensure_kept_tables(const CatalogConnection& connection, std::initializer_list<std::string_view> tables,
                          const std::function<Status()>& create);

}  // namespace qb::catalog
