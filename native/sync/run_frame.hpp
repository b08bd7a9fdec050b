#pragma once

// The frame of every run: its start (id, registration, `runs` row, runStarted), the sync
// folder's lock around its body, and its finalisation (unregistration, final status), whatever
// happens in between.

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "catalog/changes/reactive_layer.hpp"
#include "core/cancellation.hpp"
#include "core/events.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "sync/run_id.hpp"
#include "sync/run_registry.hpp"
#include "sync/sync_folder_lock.hpp"

namespace qb::sync {

// What a run needs of the app while it runs.
struct RunContext {
  RunRegistry& runs;
  const catalog::ReactiveLayer& reactive;
  std::filesystem::path sync_dir;  // already authorised
  std::shared_ptr<EventChannel> channel;
  // How long a run waits for the folder while another run writes it, before it fails with
  // "another run is using this sync folder".
  std::chrono::milliseconds folder_patience = kFolderPatience;
};

// A run that has been announced: it is registered, recorded "running", and has sent runStarted.
class StartedRun {
 public:
  StartedRun(RunKind kind, std::string id, CancellationToken token)
      : kind_(kind), id_(std::move(id)), token_(std::move(token)) {}
  RunKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  // Copies share the registry's state: `cancel_run` reaches every one.
  const CancellationToken& token() const { return token_; }

 private:
  RunKind kind_;
  std::string id_;
  CancellationToken token_;
};

// Makes the id, registers it, records the run and announces it. Fails, with nothing left
// registered or sent, when the catalog cannot take the run's row.
Result<StartedRun> start_run(RunKind kind, RunContext& context);

// "completed" for a result, "cancelled" for a cancellation, "failed" for any other failure.
std::string_view final_run_status(const Failure* failure);

// Unregisters the run and records its final status; a catalog failure here is only logged.
void finalize_run(const StartedRun& run, RunContext& context, std::string_view status);

// Runs `body(run)` inside the frame, holding the sync folder's lock. The body's failures become the
// command's `CommandError`; they and its result pass through unchanged.
template <class T, class Body>
Outcome<T> run_framed(RunKind kind, RunContext& context, Body&& body) {
  auto run = start_run(kind, context);
  if (!run) return pipeline_failure(std::move(run.error()));
  Outcome<T> outcome = [&]() -> Outcome<T> {
    try {
      auto folder = SyncFolderLock::wait(context.sync_dir, context.folder_patience, run->token());
      if (!folder) return fail(std::move(folder.error()));
      return body(*run);
    } catch (...) {
      finalize_run(*run, context, "failed");
      throw;
    }
  }();
  finalize_run(*run, context, final_run_status(outcome ? nullptr : &outcome.error()));
  return outcome;
}

}  // namespace qb::sync
