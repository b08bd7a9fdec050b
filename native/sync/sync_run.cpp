#include "sync/sync_run.hpp"

#include <chrono>
#include <limits>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "sync/archive_listing.hpp"
#include "sync/download_plan.hpp"
#include "sync/download_runner.hpp"
#include "sync/run_events.hpp"
#include "sync/run_sign_in.hpp"
#include "sync/sync_recorder.hpp"
#include "sync/sync_report.hpp"

namespace qb::sync {
namespace {

std::int64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

struct Counters {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
};

// The batch's last write: the report of where the run stands.
auto report_of(std::string_view status, const Counters& counters,
               std::optional<std::int64_t> duration_ms = std::nullopt) {
  return [status, counters, duration_ms](const catalog::CatalogConnection& batch) {
    return write_sync_report(batch, status, counters.completed, counters.failed, counters.total, duration_ms);
  };
}

// The end of a cancelled sync: what finished before the cancel is still recorded and counted.
Result<ExecuteSyncResponse> cancellation_end(DownloadRunner& runner, SyncRecorder& recorder,
                                             RunContext& context, Counters& counters) {
  runner.abort();
  while (auto result = runner.next_result()) {
    if (const auto* file = std::get_if<DownloadedFile>(&*result)) {
      ++counters.completed;
      recorder.add(*file);
    }
  }
  if (auto written = recorder.commit(report_of("cancelled", counters)); !written) {
    return fail(std::move(written.error()));
  }
  recorder.close();
  catalog::request_reactive_flush(context.reactive);
  return fail("cancelled");
}

Result<ExecuteSyncResponse> sync(const StartedRun& run, RunContext& context, SyncServices& services,
                                 const ExecuteSyncRequest& request) {
  const CancellationToken& token = run.token();
  EventChannel* channel = context.channel.get();
  const auto send = [channel](const RuntimeEvent& event) { emit_runtime_event(channel, event); };

  auto session = sign_in_for_run(services.read_credentials, services.service_origin,
                                 request.request_timeout_ms, token, channel);
  if (!session) return fail(std::move(session.error()));
  if (token.stop_requested()) return fail("cancelled");

  send(PhaseChangedEvent{PipelinePhase::downloading});
  const std::int64_t started = wall_clock_ms();
  // The run's one connection to the catalog: planning, every record, listing and report.
  auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
  if (!connection) return fail(std::move(connection.error()));
  ObjectFilter filter;
  if (request.object_ids) filter.insert(request.object_ids->begin(), request.object_ids->end());
  auto plan = plan_downloads(*connection, context.sync_dir, session->base_url, filter);
  if (!plan) return fail(std::move(plan.error()));

  Counters counters;
  counters.total = static_cast<std::int64_t>(plan->size());
  if (auto written = write_sync_report(*connection, "running", 0, 0, counters.total); !written) {
    return fail(std::move(written.error()));
  }
  send(SyncProgressEvent{0, 0, counters.total});

  if (counters.total == 0) {
    if (auto written = write_sync_report(*connection, "completed", 0, 0, 0, 0); !written) {
      return fail(std::move(written.error()));
    }
    send(DownloadSummaryEvent{0, 0, 0, 0});
    send(SyncCompleteEvent{0, 0, 0});
    catalog::request_reactive_flush(context.reactive);
    return ExecuteSyncResponse{run.id(), 0, 0, 0, 0};
  }

  if (token.stop_requested()) {
    if (auto written = write_sync_report(*connection, "cancelled", 0, 0, counters.total); !written) {
      return fail(std::move(written.error()));
    }
    return fail("cancelled");
  }
  DownloadSettings settings;
  settings.client = std::move(session->client);
  settings.cookie_header = session->cookie_header();
  settings.channel = channel;
  settings.run = token;
  settings.slots = clamp_download_slots(request.concurrency);
  settings.retries = clamp_retries(request.retries);
  settings.pause = clamp_pause(request.archive_jitter_ms);
  // Declared before the runner, so the runner's slots have stopped before the recorder closes.
  SyncRecorder recorder(*connection, context.sync_dir.string(),
                        TaskLimit::make(services.runtime, kArchiveListingLimit));
  DownloadRunner runner(std::move(*plan), std::move(settings));

  Json failures = Json::array();
  while (true) {
    std::optional<DownloadWait> next;
    if (const auto due = recorder.due_at()) {
      next = runner.next_until(*due);
    } else {
      next = runner.next();
    }
    if (next) {
      if (std::holds_alternative<NoDownloadLeft>(*next)) break;
      if (std::holds_alternative<RunCancelled>(*next))
        return cancellation_end(runner, recorder, context, counters);
      auto& result = std::get<DownloadResult>(*next);
      if (std::holds_alternative<DownloadAborted>(result)) continue;
      if (const auto* file = std::get_if<DownloadedFile>(&result)) {
        ++counters.completed;
        recorder.add(*file);
      } else if (const auto* failed = std::get_if<DownloadFailed>(&result)) {
        if (failed->text == "cancelled") return cancellation_end(runner, recorder, context, counters);
        ++counters.failed;
        failures.push_back(Json{{"error", failed->text}});
        recorder.mark_changed();
      } else if (const auto* threw = std::get_if<DownloadThrew>(&result)) {
        ++counters.failed;
        failures.push_back(Json{{"error", "join_error:" + threw->what}});
        recorder.mark_changed();
      }
      // Counted as they arrive, so the page's count keeps pace with the bytes; the records
      // follow within a batch interval.
      send(SyncProgressEvent{counters.completed, counters.failed, counters.total});
    }
    if (recorder.due()) {
      if (auto written = recorder.commit(report_of("running", counters)); !written) {
        return fail(std::move(written.error()));  // the runner aborts what is left as it goes
      }
    }
  }

  const std::int64_t duration = wall_clock_ms() - started;
  auto last_batch = [&](const catalog::CatalogConnection& batch) -> Status {
    if (auto stored = catalog::write_kv_document(batch, "failed_downloads", failures); !stored) return stored;
    return report_of("completed", counters, duration)(batch);
  };
  if (auto written = recorder.commit(last_batch); !written) return fail(std::move(written.error()));
  recorder.close();
  send(DownloadSummaryEvent{counters.completed, counters.failed, counters.total, duration});
  send(SyncCompleteEvent{counters.failed, counters.completed, duration});
  catalog::request_reactive_flush(context.reactive);
  return ExecuteSyncResponse{run.id(), counters.completed, counters.failed, counters.total, duration};
}

}  // namespace

Result<ExecuteSyncResponse> execute_sync(RunContext& context, SyncServices& services,
                                         const ExecuteSyncRequest& request) {
  return run_framed<ExecuteSyncResponse>(
      RunKind::sync, context, [&](const StartedRun& run) { return sync(run, context, services, request); });
}

}  // namespace qb::sync
