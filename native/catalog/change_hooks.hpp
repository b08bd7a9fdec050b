#pragma once

#include <filesystem>

#include "catalog/catalog_connection.hpp"
#include "catalog/reactive_layer.hpp"

namespace qb::catalog {

// Installs the update, commit and rollback callbacks on a writing connection. Rows the connection
// inserts, updates or deletes are gathered; each commit sends them to the change forwarder as one
// batch for `db_path`, each rollback drops them. Callbacks it replaces are released.
void register_change_hooks(const ReactiveLayer& layer, CatalogConnection& connection,
                           std::filesystem::path db_path);

}  // namespace qb::catalog
