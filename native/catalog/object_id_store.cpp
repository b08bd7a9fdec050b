#include "catalog/object_id_store.hpp"

#include "catalog/catalog_database.hpp"

namespace qb::catalog {

std::set<std::string> read_object_ids(const std::filesystem::path& sync_dir) {
  std::set<std::string> ids;
  auto connection = open_catalog_read_only(sync_dir);
  if (!connection || !connection->has_value()) return ids;
  auto select = (*connection)->prepare("SELECT object_id FROM objects");
  if (!select) return ids;
  for (;;) {
    auto row = select->step();
    // A failing step ends the set with what was read so far.
    if (!row || !*row) return ids;
    if (select->column_type(0) != SQLITE_TEXT) continue;
    if (auto id = select->column_text(0)) ids.insert(std::move(*id));
  }
}

}  // namespace qb::catalog
