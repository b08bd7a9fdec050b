/*
 * Brackets a run between two writes to the catalog, each over a connection of its own. The start
 * goes registry, row, event, and takes the registration back if the row fails. The end unregisters
 * first and then writes the status.
 */
#include "sync/run_frame.hpp"

#include "catalog/catalog_database.hpp"
#include "core/log.hpp"
#include "sync/run_events.hpp"
#include "sync/run_record.hpp"

namespace qb::sync {

Result<StartedRun> start_run(RunKind kind, RunContext& context) {
  std::string id = make_run_id(kind);
  CancellationToken token = context.runs.register_run(id);
  // The connection lives only inside this lambda, so it is closed before the event goes out and
  // the run's body starts.
  Status recorded = [&]() -> Status {
    auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
    if (!connection) return fail(std::move(connection.error()));
    return insert_run_row(*connection, id, kind);
  }();
  if (!recorded) {
    context.runs.unregister_run(id);
    return fail(std::move(recorded.error()));
  }
  // Sent last, so a page that hears of a run can already cancel it by this id.
  emit_runtime_event(context.channel.get(), RunStartedEvent{id});
  return StartedRun(kind, std::move(id), std::move(token));
}

std::string_view final_run_status(const Failure* failure) {
  if (!failure) return "completed";
  // The code alone decides, not the text: a pipeline_error that says "cancelled" is still
  // "failed".
  return failure->code == ErrorCode::cancelled ? "cancelled" : "failed";
}

void finalize_run(const StartedRun& run, RunContext& context, std::string_view status) {
  // Done before the catalog is touched, because the early return below would otherwise leave the
  // run registered.
  context.runs.unregister_run(run.id());
  // Built by appending: GCC 12 at -O3 warns falsely on `"[" + std::string(...)`.
  std::string prefix = "[";
  prefix += run_kind_text(run.kind());
  prefix += "] ";
  auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
  if (!connection) {
    log::warn("sync",
              prefix + "failed to open catalog to finalize run " + run.id() + ": " + connection.error());
    return;
  }
  if (auto updated = update_run_status(*connection, run.id(), status); !updated) {
    log::warn("sync", prefix + "failed to finalize run " + run.id() + " to '" + std::string(status) +
                          "': " + updated.error());
  }
}

}  // namespace qb::sync
