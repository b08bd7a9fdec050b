/*
 * Takes a refresh from sign-in to its closing event and keeps the stored outcome in step with it.
 * execute_refresh wraps the work in run_framed and records the outcome around it; refresh runs the
 * steps in order and returns at the first one that fails. The listing drives the rest: its ids,
 * its count and its items feed the index plan and the object fetches.
 */
#include "sync/refresh_run.hpp"

#include "catalog/object_id_store.hpp"
#include "sync/archive_listing.hpp"
#include "sync/last_refresh_outcome.hpp"
#include "sync/library_listing_fetch.hpp"
#include "sync/refresh_index.hpp"
#include "sync/remote_object_fetch.hpp"
#include "sync/run_events.hpp"
#include "sync/run_sign_in.hpp"

namespace qb::sync {
namespace {

// An empty filter string counts as no filter, but a limit that is set counts whatever its value.
// So {"", no limit} gives true and {no filter, limit 1} gives false. The answer decides whether
// unlisted objects may be removed.
bool lists_whole_library(const ExecuteRefreshRequest& request) {
  return (!request.producer_filter || request.producer_filter->empty()) && !request.max_items;
}

Outcome<ExecuteRefreshResponse> refresh(const StartedRun& run, RunContext& context, RefreshServices& services,
                                        const ExecuteRefreshRequest& request) {
  const CancellationToken& token = run.token();
  EventChannel* channel = context.channel.get();
  const auto send = [channel](const RuntimeEvent& event) { emit_runtime_event(channel, event); };

  auto signed_in = sign_in_for_run(services.read_credentials, services.service_origin,
                                   request.request_timeout_ms, token, channel);
  if (!signed_in) return fail(std::move(signed_in.error()));
  const ServiceSession session = std::move(*signed_in);

  send(PhaseChangedEvent{PipelinePhase::checking_index});
  // Counted before this run writes anything, so the number is what the previous refreshes left.
  const std::size_t local_count = catalog::read_object_ids(context.sync_dir).size();
  if (token.stop_requested()) return cancelled();
  auto items = fetch_library_listing(session, request.producer_filter, request.max_items, token);
  if (!items) return fail(std::move(items.error()));
  const auto remote_count = static_cast<std::int64_t>(items->size());
  // Sent even when the two counts are equal.
  send(IndexStaleEvent{static_cast<std::int64_t>(local_count), remote_count});
  if (token.stop_requested()) return cancelled();
  send(PhaseChangedEvent{PipelinePhase::scanning});

  RefreshIndexPlan plan;
  plan.sync_dir = context.sync_dir;
  plan.remote_count = remote_count;
  // The ids must be collected before the items are moved into the fetches below.
  for (const LibraryPreviewItem& item : *items) plan.listed_ids.insert(item.id);
  plan.remove_unlisted = lists_whole_library(request);
  // The fetches start before the index connection and the model are ready, so a slow first
  // load of the model overlaps with the first requests.
  ObjectFetches fetches(std::move(*items),
                        [&session](const LibraryPreviewItem& item, const CancellationToken& abort) {
                          // session is captured by reference; it is declared before fetches and so
                          // is destroyed after it.
                          return fetch_remote_object(session, item, abort);
                        });
  auto files = refresh_index(plan, fetches, token, context.reactive, services.embedding,
                             [&](std::int64_t current, std::int64_t total) {
                               send(ScanProgressEvent{current, total});
                             });
  if (!files) return fail(std::move(files.error()));
  send(IndexStatusEvent{IndexWriteStatus::written,
                        std::to_string(*files) + " files from " + std::to_string(remote_count) + " objects"});
  // The listing of downloaded archives runs on in the background; the command does not wait.
  if (services.listing_layer)
    spawn_backfill_enrichment(services.runtime, context.sync_dir.string(), services.listing_layer);
  send(SyncCompleteEvent{0, 0, 0});
  catalog::request_reactive_flush(context.reactive);
  return ExecuteRefreshResponse{run.id(), remote_count, *files};
}

}  // namespace

Outcome<ExecuteRefreshResponse> execute_refresh(RunContext& context, RefreshServices& services,
                                                const ExecuteRefreshRequest& request) {
  auto outcome = run_framed<ExecuteRefreshResponse>(RunKind::refresh, context, [&](const StartedRun& run) {
    // Stays "running" if the process ends before the refresh does.
    record_refresh_outcome(context.sync_dir, context.reactive, "running");
    return refresh(run, context, services, request);
  });
  const Failure* failure = outcome ? nullptr : &outcome.error();
  // Written for success, failure and cancellation alike, replacing "running". failure points into
  // outcome, so this has to happen before outcome is returned.
  record_refresh_outcome(context.sync_dir, context.reactive, final_run_status(failure), failure);
  return outcome;
}

}  // namespace qb::sync
