/*
 * Recounts tag_stats from object_tags and producer_objects, deleting and refilling it in one
 * transaction so both steps commit together.
 */
#include "catalog/index/tag_stats.hpp"

#include "catalog/store/transaction.hpp"

namespace qb::catalog {

Status rebuild_tag_stats(const CatalogConnection& connection) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction.error()));
  if (auto ok = connection.execute("DELETE FROM tag_stats"); !ok) return ok;
  // The inner join skips tags of objects without a producer_objects row; a tag on three objects
  // from two producers gets producer_count 2, object_count 3.
  if (auto ok = connection.execute(
          "INSERT INTO tag_stats (normalized_tag, display_name, producer_count, object_count)\n"
          "SELECT ot.normalized_tag, ot.display_name,\n"
          "COUNT(DISTINCT po.producer), COUNT(DISTINCT ot.numeric_id)\n"
          "FROM object_tags ot JOIN producer_objects po ON po.numeric_id = ot.numeric_id\n"
          "GROUP BY ot.normalized_tag");
      !ok) {
    return ok;
  }
  return transaction->commit();
}

}  // namespace qb::catalog
