/*
 * Holds the application's command table and turns failures into the JSON answer that each error
 * form calls for. A `route` line derives from a body's signature the description the page's client
 * is generated from, and a callable that reads the arguments, runs the body and encodes its
 * result. The table is built once, on first use, and then shared as a constant; a lookup by name
 * gives a pointer into it. Errors returned by bodies pass through `failure_answer`, except those
 * of the filter queries, which already are `FilterError` values and are written as they stand.
 */
#include "shell/command_routes.hpp"

#include "shell/commands/archive_commands.hpp"
#include "shell/commands/library_commands.hpp"
#include "shell/commands/refresh_command.hpp"
#include "shell/commands/run_commands.hpp"
#include "shell/commands/settings_commands.hpp"
#include "shell/commands/sign_in_commands.hpp"
#include "shell/commands/sync_command.hpp"
#include "shell/commands/synced_file_commands.hpp"
#include "shell/commands/updater_commands.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell {

// For `{auth_failed, "Login failed: x"}` the `command_error` form answers an object with code
// `authFailed` and that message, while `text` and `none` both leave the switch and answer just the
// quoted message.
CommandAnswer failure_answer(ErrorForm form, const Failure& failure) {
  switch (form) {
    case ErrorForm::command_error:
      return CommandAnswer::reject(write_result(failure));
    case ErrorForm::filter_error:
      // A `Failure` has no filter kind to carry over, so its code is dropped and the kind is
      // `database`. A filter body's own error does not come this way: `answer_of` writes it
      // directly and keeps its kind.
      return CommandAnswer::reject(write_result(FilterError{FilterError::Kind::database, failure.message}));
    case ErrorForm::text:
    case ErrorForm::none:
      break;
  }
  return CommandAnswer::reject(quote(failure.message));
}

// Supplies a code so that both overloads share one mapping. The code shows only in the
// `command_error` form; the other forms discard it.
CommandAnswer failure_answer(ErrorForm form, const std::string& text) {
  return failure_answer(form, Failure{ErrorCode::pipeline_error, text});
}

namespace {

// Every command the page may call, in the order of the page's typed client, which is generated
// from this table.
//
// To add a command: write its body as a function in the command's area under commands/ (taking
// `AppState&` and then its arguments, in the order its line names them, and declared in the
// area's header), then give it a line here in the page's order. The argument types and the result
// the page sees follow from the function's signature.
std::vector<CommandRoute> build_routes() {
  constexpr auto quick = Execution::quick;
  constexpr auto task = Execution::task;
  constexpr auto long_run = Execution::long_run;
  constexpr auto text = ErrorForm::text;
  constexpr auto run_error = ErrorForm::command_error;
  // Must be paired with a body that returns a `FilterResult`, and such a body takes no other form:
  // `route` throws `std::logic_error` on a mismatch in either direction.
  constexpr auto filter_error = ErrorForm::filter_error;
  // Names are tied to the body's parameters by position. `route` throws when their number differs,
  // so `cancel_run` with its two names needs a body taking two arguments after `AppState&`. Their
  // order is not checked: swapping two names passes, and each value is then read for the other's
  // parameter.
  return {
      route("startup_validate", task, ErrorForm::none, {"syncDir"}, startup_validate),
      route("check_sync_folder", task, ErrorForm::none, {"syncDir"}, check_sync_folder,
            "Whether a folder can serve as the sync folder, before it is configured."),
      route("validate_credentials", long_run, text, {"request"}, validate_credentials),
      route("read_library_index", task, text, {"syncDir"}, read_library_index),
      route("read_synced_files", task, text, {"syncDir"}, read_synced_files),
      route("reconcile_synced_files", long_run, text, {"syncDir"}, reconcile_synced_files,
            "Matches the catalog's files with the disk and answers every file recorded as present."),
      route("read_sync_report", task, text, {"syncDir"}, read_sync_report),
      route("read_last_sync", task, text, {"syncDir"}, read_last_sync,
            "How the last sync ended (counts and the most common reasons files failed), or null."),
      route("read_last_refresh", task, text, {"syncDir"}, read_last_refresh,
            "How the last refresh ended (its status and, for a failure, its error), or null."),
      route("execute_sync", long_run, run_error, {"syncDir", "request", "onEvent"}, execute_sync),
      route("execute_refresh", long_run, run_error, {"syncDir", "request", "onEvent"}, execute_refresh),
      route("read_app_config", quick, text, {}, read_app_config),
      route("write_app_config", quick, text, {"config"}, write_app_config),
      route("config_exists", quick, text, {}, config_exists),
      // The keyring is reached over D-Bus and may be slow to answer: never on the page's thread.
      route("has_credentials", task, text, {}, has_credentials),
      route("store_credentials", task, text, {"credentials"}, store_credentials),
      route("delete_credentials", task, text, {}, delete_credentials),
      route("cancel_run", quick, text, {"syncDir", "runId"}, cancel_run),
      route("extract_from_archive", long_run, text, {"syncDir", "request"}, extract_from_archive,
            "Extracts one archive entry into the extraction cache and answers its absolute path."),
      route("extract_and_drag", long_run, text, {"syncDir", "request"}, extract_and_drag,
            "Extracts one archive entry and drags it out of the window; true when it was dropped."),
      route("get_extraction_cache_size", long_run, text, {"syncDir"}, get_extraction_cache_size,
            "Size of the extraction cache in bytes."),
      route("clear_extraction_cache", long_run, text, {"syncDir"}, clear_extraction_cache,
            "Removes the extraction cache."),
      route("filtered_producers", task, filter_error, {"syncDir", "filter"}, filtered_producers),
      route("filtered_tags", task, filter_error, {"syncDir", "filter"}, filtered_tags),
      route("producer_detail", task, text, {"syncDir", "producer", "showHidden", "filter", "syncFilter"},
            producer_detail),
      route("library_stats", task, text, {"syncDir"}, library_stats),
      route("search_misses", task, text, {"syncDir"}, search_misses),
      route("set_producer_hidden", task, text, {"syncDir", "producer", "hidden"}, set_producer_hidden),
      route("set_object_hidden", task, text, {"syncDir", "objectId", "hidden"}, set_object_hidden),
      route("open_file", long_run, text, {"path"}, open_file,
            "Opens a file inside the sync folder with its default application."),
      route("startup_backfill", task, text, {"syncDir"}, startup_backfill,
            "Starts listing the contents of downloaded archives in the background."),
      route("check_for_update", long_run, text, {}, check_for_update,
            "Checks the release manifest for a newer version."),
      route("download_update", long_run, text, {}, download_update,
            "Downloads and verifies the pending update."),
      route("install_and_restart", long_run, text, {}, install_and_restart,
            "Installs the downloaded update and restarts."),
      route("get_updater_status", task, text, {}, get_updater_status, "The updater's current state."),
      route("dismiss_update", task, text, {}, dismiss_update, "Forgets the pending update."),
  };
}

}  // namespace

// The local static is initialized by the first caller, and concurrent callers wait for it. If a
// line of the table makes `route` throw, the exception leaves this call and the next call builds
// again. Once built, the vector is not changed, so pointers to its routes stay valid while the
// program runs.
const std::vector<CommandRoute>& command_routes() {
  static const std::vector<CommandRoute> routes = build_routes();
  return routes;
}

// The result points into the caller's storage, so the table behind the span must outlive it and
// must not reallocate in the meantime. The scan stops at the first match, which means a later
// route with a duplicate name would never be found.
const CommandRoute* find_command_route(std::span<const CommandRoute> routes, std::string_view name) {
  for (const auto& route : routes) {
    if (route.name == name) return &route;
  }
  return nullptr;
}

}  // namespace qb::shell
