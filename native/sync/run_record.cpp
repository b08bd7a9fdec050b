/*
 * Writes a run's row with two prepared statements on the caller's connection, handing back the
 * first error from preparing, binding or running.
 */
#include "sync/run_record.hpp"

namespace qb::sync {

Status insert_run_row(const catalog::CatalogConnection& connection, std::string_view run_id, RunKind kind) {
  // The kind is spelled out in the SQL, so the id is the only value to bind.
  auto insert = connection.prepare(
      kind == RunKind::sync ? "INSERT INTO runs (run_id, kind, status) VALUES (?1, 'sync', 'running')"
                            : "INSERT INTO runs (run_id, kind, status) VALUES (?1, 'refresh', 'running')");
  if (!insert) return fail(std::move(insert.error()));
  if (auto ok = insert->bind(1, run_id); !ok) return ok;
  return insert->run();
}

Status update_run_status(const catalog::CatalogConnection& connection, std::string_view run_id,
                         std::string_view status) {
  // The numbers fix the binding, not the order in the text: ?1 is the id, ?2 the status. An id
  // without a row changes nothing and is no error.
  auto update = connection.prepare("UPDATE runs SET status = ?2 WHERE run_id = ?1");
  if (!update) return fail(std::move(update.error()));
  if (auto ok = update->bind(1, run_id); !ok) return ok;
  if (auto ok = update->bind(2, status); !ok) return ok;
  return update->run();
}

}  // namespace qb::sync
