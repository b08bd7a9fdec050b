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

// What a signed-in sync works from: the run's one connection to the catalog (planning, every
// record, listing and report) and the files still missing from the folder.
struct PlannedSync {
  ServiceSession session;
  catalog::CatalogConnection connection;
  DownloadPlan files;
  std::int64_t started_ms = 0;
};

// Where the downloads stand, and what the report says of them.
struct Tally {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
  // Every failed file's text, stored at the end for the page's summary.
  Json failures = Json::array();

  SyncReport report(SyncStatus status, std::optional<std::int64_t> duration_ms = std::nullopt) const {
    return {.status = status,
            .completed = completed,
            .failed = failed,
            .total_selected = total,
            .duration_ms = duration_ms};
  }
};

// A report as the last write of a recorder's batch.
SyncRecorder::Also report_write(SyncReport report) {
  return [report](const catalog::CatalogConnection& batch) { return write_sync_report(batch, report); };
}

// How the download loop ended.
enum class DownloadsEnd { all_taken, cancelled };

// Signs in, opens the run's catalog connection and plans the files to download.
Outcome<PlannedSync> plan_sync(RunContext& context, SyncServices& services, const ExecuteSyncRequest& request,
                               const CancellationToken& token) {
  EventChannel* channel = context.channel.get();
  auto session = sign_in_for_run(services.read_credentials, services.service_origin,
                                 request.request_timeout_ms, token, channel);
  if (!session) return fail(std::move(session.error()));
  if (token.stop_requested()) return cancelled();

  emit_runtime_event(channel, PhaseChangedEvent{PipelinePhase::downloading});
  const std::int64_t started = wall_clock_ms();
  auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
  if (!connection) return pipeline_failure(std::move(connection.error()));
  ObjectFilter filter;
  if (request.object_ids) filter.insert(request.object_ids->begin(), request.object_ids->end());
  auto files = plan_downloads(*connection, context.sync_dir, session->base_url, filter);
  if (!files) return pipeline_failure(std::move(files.error()));
  return PlannedSync{std::move(*session), std::move(*connection), std::move(*files), started};
}

DownloadSettings download_settings(ServiceSession& session, const ExecuteSyncRequest& request,
                                   EventChannel* channel, const CancellationToken& token) {
  DownloadSettings settings;
  settings.client = std::move(session.client);
  settings.cookie_header = session.cookie_header();
  settings.channel = channel;
  settings.run = token;
  settings.slots = clamp_download_slots(request.concurrency);
  settings.retries = clamp_retries(request.retries);
  settings.pause = clamp_pause(request.archive_jitter_ms);
  return settings;
}

// Takes the downloads' results as they finish, counting each and recording the files in batches,
// until every file is taken or the run is cancelled.
Outcome<DownloadsEnd> download_all(DownloadRunner& runner, SyncRecorder& recorder, Tally& tally,
                                   EventChannel* channel) {
  while (true) {
    std::optional<DownloadWait> next;
    if (const auto due = recorder.due_at()) {
      next = runner.next_until(*due);
    } else {
      next = runner.next();
    }
    if (next) {
      if (std::holds_alternative<NoDownloadLeft>(*next)) return DownloadsEnd::all_taken;
      if (std::holds_alternative<RunCancelled>(*next)) return DownloadsEnd::cancelled;
      auto& result = std::get<DownloadResult>(*next);
      if (std::holds_alternative<DownloadAborted>(result)) continue;
      if (const auto* file = std::get_if<DownloadedFile>(&result)) {
        ++tally.completed;
        recorder.add(*file);
      } else if (const auto* failed = std::get_if<DownloadFailed>(&result)) {
        if (failed->run_cancelled) return DownloadsEnd::cancelled;
        ++tally.failed;
        tally.failures.push_back(Json{{"error", failed->text}});
        recorder.mark_changed();
      } else if (const auto* threw = std::get_if<DownloadThrew>(&result)) {
        ++tally.failed;
        tally.failures.push_back(Json{{"error", "join_error:" + threw->what}});
        recorder.mark_changed();
      }
      // Counted as they arrive, so the page's count keeps pace with the bytes; the records
      // follow within a batch interval.
      emit_runtime_event(channel, SyncProgressEvent{tally.completed, tally.failed, tally.total});
    }
    if (recorder.due()) {
      // On a failure the runner aborts what is left as it goes.
      if (auto written = recorder.commit(report_write(tally.report(SyncStatus::running))); !written) {
        return pipeline_failure(std::move(written.error()));
      }
    }
  }
}

// The end of a cancelled sync: what finished before the cancel is still recorded and counted.
Outcome<ExecuteSyncResponse> end_cancelled(DownloadRunner& runner, SyncRecorder& recorder,
                                           RunContext& context, Tally& tally) {
  runner.abort();
  while (auto result = runner.next_result()) {
    if (const auto* file = std::get_if<DownloadedFile>(&*result)) {
      ++tally.completed;
      recorder.add(*file);
    }
  }
  if (auto written = recorder.commit(report_write(tally.report(SyncStatus::cancelled))); !written) {
    return pipeline_failure(std::move(written.error()));
  }
  recorder.close();
  catalog::request_reactive_flush(context.reactive);
  return cancelled();
}

// The end of a sync whose files were all taken: the failures and the completed report in the last
// batch, then the summary.
Outcome<ExecuteSyncResponse> finish(const StartedRun& run, RunContext& context, SyncRecorder& recorder,
                                    const Tally& tally, std::int64_t duration_ms) {
  auto last_batch = [&](const catalog::CatalogConnection& batch) -> Status {
    if (auto stored = catalog::write_kv_document(batch, "failed_downloads", tally.failures); !stored)
      return stored;
    return write_sync_report(batch, tally.report(SyncStatus::completed, duration_ms));
  };
  if (auto written = recorder.commit(last_batch); !written)
    return pipeline_failure(std::move(written.error()));
  recorder.close();
  EventChannel* channel = context.channel.get();
  emit_runtime_event(channel, DownloadSummaryEvent{tally.completed, tally.failed, tally.total, duration_ms});
  emit_runtime_event(channel, SyncCompleteEvent{tally.failed, tally.completed, duration_ms});
  catalog::request_reactive_flush(context.reactive);
  return ExecuteSyncResponse{run.id(), tally.completed, tally.failed, tally.total, duration_ms};
}

// A sync with nothing to download is complete at once.
Outcome<ExecuteSyncResponse> finish_empty(const StartedRun& run, RunContext& context,
                                          const catalog::CatalogConnection& connection) {
  if (auto written = write_sync_report(connection, Tally{}.report(SyncStatus::completed, 0)); !written) {
    return pipeline_failure(std::move(written.error()));
  }
  EventChannel* channel = context.channel.get();
  emit_runtime_event(channel, DownloadSummaryEvent{0, 0, 0, 0});
  emit_runtime_event(channel, SyncCompleteEvent{0, 0, 0});
  catalog::request_reactive_flush(context.reactive);
  return ExecuteSyncResponse{run.id(), 0, 0, 0, 0};
}

// Plan, download, finish: the report says "running" from the plan on, and "completed" or
// "cancelled" at the end; a sync that fails keeps its last "running" report.
Outcome<ExecuteSyncResponse> sync(const StartedRun& run, RunContext& context, SyncServices& services,
                                  const ExecuteSyncRequest& request) {
  const CancellationToken& token = run.token();
  auto planned = plan_sync(context, services, request, token);
  if (!planned) return fail(std::move(planned.error()));

  Tally tally;
  tally.total = static_cast<std::int64_t>(planned->files.size());
  if (auto written = write_sync_report(planned->connection, tally.report(SyncStatus::running)); !written) {
    return pipeline_failure(std::move(written.error()));
  }
  emit_runtime_event(context.channel.get(), SyncProgressEvent{0, 0, tally.total});
  if (tally.total == 0) return finish_empty(run, context, planned->connection);
  if (token.stop_requested()) {
    if (auto written = write_sync_report(planned->connection, tally.report(SyncStatus::cancelled));
        !written) {
      return pipeline_failure(std::move(written.error()));
    }
    return cancelled();
  }

  // Declared before the runner, so the runner's slots have stopped before the recorder closes.
  SyncRecorder recorder(planned->connection, context.sync_dir.string(),
                        TaskLimit::make(services.runtime, kArchiveListingLimit));
  DownloadRunner runner(std::move(planned->files),
                        download_settings(planned->session, request, context.channel.get(), token));
  auto end = download_all(runner, recorder, tally, context.channel.get());
  if (!end) return fail(std::move(end.error()));
  if (*end == DownloadsEnd::cancelled) return end_cancelled(runner, recorder, context, tally);
  return finish(run, context, recorder, tally, wall_clock_ms() - planned->started_ms);
}

}  // namespace

Outcome<ExecuteSyncResponse> execute_sync(RunContext& context, SyncServices& services,
                                          const ExecuteSyncRequest& request) {
  return run_framed<ExecuteSyncResponse>(
      RunKind::sync, context, [&](const StartedRun& run) { return sync(run, context, services, request); });
}

}  // namespace qb::sync
