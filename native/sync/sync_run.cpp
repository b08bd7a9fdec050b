#include "sync/sync_run.hpp"

#include <chrono>
#include <limits>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "catalog/store/synced_file_store.hpp"
#include "core/log.hpp"
#include "sync/archive_listing.hpp"
#include "sync/download_plan.hpp"
#include "sync/download_runner.hpp"
#include "sync/run_events.hpp"
#include "sync/run_sign_in.hpp"
#include "sync/sync_report.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kLogTarget = "sync";

std::int64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Records a downloaded file and, once recorded, starts listing it when it is an archive. In the
// drain after a cancel the failures are dropped silently and the listing starts anyway.
void record_downloaded(const DownloadedFile& file, RunContext& context, const SyncServices& services,
                       TaskLimit& listings, bool draining) {
  bool recorded = false;
  auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
  if (!connection) {
    if (!draining) {
      log::warn(kLogTarget,
                "[sync] failed to open catalog for recording " + file.file_name + ": " + connection.error());
    }
  } else if (auto stored = catalog::upsert_synced_file(*connection, file.object_id, file.producer,
                                                       file.file_name, file.path, file.bytes);
             !stored) {
    if (!draining)
      log::warn(kLogTarget, "[sync] failed to record synced file " + file.file_name + ": " + stored.error());
  } else {
    recorded = true;
  }
  if (recorded || draining) {
    enrich_archive_contents(services.listing_layer, listings,
                            {file.path, context.sync_dir.string(), file.file_name, file.object_id});
  }
}

struct Counters {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
};

// The end of a cancelled sync: what finished before the cancel is still recorded and counted.
Result<ExecuteSyncResponse> cancellation_end(DownloadRunner& runner, RunContext& context,
                                             const SyncServices& services, TaskLimit& listings,
                                             Counters& counters) {
  runner.abort();
  while (auto result = runner.next_result()) {
    if (const auto* file = std::get_if<DownloadedFile>(&*result)) {
      ++counters.completed;
      record_downloaded(*file, context, services, listings, true);
    }
  }
  if (auto written = write_sync_report(context.sync_dir, context.reactive, "cancelled", counters.completed,
                                       counters.failed, counters.total);
      !written) {
    return fail(std::move(written.error()));
  }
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
  ObjectFilter filter;
  if (request.object_ids) filter.insert(request.object_ids->begin(), request.object_ids->end());
  auto plan = plan_downloads(context.sync_dir, session->base_url, filter, context.reactive);
  if (!plan) return fail(std::move(plan.error()));

  Counters counters;
  counters.total = static_cast<std::int64_t>(plan->size());
  if (auto written = write_sync_report(context.sync_dir, context.reactive, "running", 0, 0, counters.total);
      !written) {
    return fail(std::move(written.error()));
  }
  send(SyncProgressEvent{0, 0, counters.total});

  if (counters.total == 0) {
    if (auto written = write_sync_report(context.sync_dir, context.reactive, "completed", 0, 0, 0, 0);
        !written) {
      return fail(std::move(written.error()));
    }
    send(DownloadSummaryEvent{0, 0, 0, 0});
    send(SyncCompleteEvent{0, 0, 0});
    catalog::request_reactive_flush(context.reactive);
    return ExecuteSyncResponse{run.id(), 0, 0, 0, 0};
  }

  if (token.stop_requested()) {
    if (auto written =
            write_sync_report(context.sync_dir, context.reactive, "cancelled", 0, 0, counters.total);
        !written) {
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
  DownloadRunner runner(std::move(*plan), std::move(settings));

  auto listings = TaskLimit::make(services.runtime, kArchiveListingLimit);
  Json failures = Json::array();
  while (true) {
    auto next = runner.next();
    if (std::holds_alternative<NoDownloadLeft>(next)) break;
    if (std::holds_alternative<RunCancelled>(next))
      return cancellation_end(runner, context, services, *listings, counters);
    auto& result = std::get<DownloadResult>(next);
    if (std::holds_alternative<DownloadAborted>(result)) continue;
    if (const auto* file = std::get_if<DownloadedFile>(&result)) {
      ++counters.completed;
      record_downloaded(*file, context, services, *listings, false);
    } else if (const auto* failed = std::get_if<DownloadFailed>(&result)) {
      if (failed->text == "cancelled")
        return cancellation_end(runner, context, services, *listings, counters);
      ++counters.failed;
      failures.push_back(Json{{"error", failed->text}});
    } else if (const auto* panicked = std::get_if<DownloadPanicked>(&result)) {
      ++counters.failed;
      failures.push_back(Json{{"error", "join_error:" + panicked->description}});
    }
    if (auto written = write_sync_report(context.sync_dir, context.reactive, "running", counters.completed,
                                         counters.failed, counters.total);
        !written) {
      return fail(std::move(written.error()));  // the runner aborts what is left as it goes
    }
    send(SyncProgressEvent{counters.completed, counters.failed, counters.total});
  }

  {
    auto connection = catalog::open_catalog(context.sync_dir, context.reactive);
    if (!connection) return fail(std::move(connection.error()));
    if (auto stored = catalog::write_kv_document(*connection, "failed_downloads", failures); !stored) {
      return fail(std::move(stored.error()));
    }
  }
  const std::int64_t duration = wall_clock_ms() - started;
  if (auto written = write_sync_report(context.sync_dir, context.reactive, "completed", counters.completed,
                                       counters.failed, counters.total, duration);
      !written) {
    return fail(std::move(written.error()));
  }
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
