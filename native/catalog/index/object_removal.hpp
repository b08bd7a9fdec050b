#pragma once

#include <set>
#include <string>

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// Makes the catalog forget every object that the library listing no longer holds (`listed_ids`
// are the listed objects' ids): its document, files, synced-file records, per-object row, tags,
// full-text row and vector, then drops or rebuilds the summary of each producer concerned. One
// transaction; nothing is written when no object is to go. Files on disk are never touched.
Status delete_removed_objects(const CatalogConnection& connection, const std::set<std::string>& listed_ids);

}  // namespace qb::catalog
