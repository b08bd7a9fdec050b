#pragma once

#include <filesystem>

#include "catalog/changes/reactive_layer.hpp"
#include "catalog/store/catalog_connection.hpp"

namespace qb::catalog {

// Installs the update, commit and rollback callbacks on a writing connection. Rows the connection
// inserts, updates or deletes are gathered; each commit sends them to the change forwarder as one
// batch for `db_path`, each rollback drops them. Callbacks it replaces are released.
//
// Also installs the write-ahead-log callback, which takes over SQLite's automatic checkpoint
// (same threshold unless the connection sets another); nothing may set `wal_autocheckpoint` on
// such a connection afterwards.
void register_change_hooks(const ReactiveLayer& layer, CatalogConnection& connection,
                           std::filesystem::path db_path);

// Once the connection runs in WAL mode: send each batch only when its commit is visible to other
// connections (from the write-ahead-log callback, which runs after the write lock is released),
// so that the forwarder never looks up rows that a reader cannot see yet. Without it, batches go
// out from the commit callback, before the commit is complete.
void announce_changes_after_commit(CatalogConnection& connection);

}  // namespace qb::catalog
