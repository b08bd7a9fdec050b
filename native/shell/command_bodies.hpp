#pragma once

// The body of every command, one slot each, in the order of the command table. A slot takes the
// shared state and the command's arguments already read; an empty slot answers "not_implemented"
// in the command's own error form. Run commands fail with a text that becomes their
// `CommandError`; the two filter commands fail with a `FilterError`; all others with a text.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_types.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/app_state.hpp"

namespace qb::shell {

using SyncDir = std::string;
using RunChannel = std::shared_ptr<EventChannel>;
template <class T>
using FilterResult = std::expected<T, FilterError>;

struct CommandBodies {
  std::function<Result<StartupValidation>(AppState&, const SyncDir&)> startup_validate;
  std::function<Result<bool>(AppState&, const ValidateCredentialsRequest&)> validate_credentials;
  std::function<Result<std::optional<Json>>(AppState&, const SyncDir&)> read_library_index;
  std::function<Result<std::vector<SyncedFileRecord>>(AppState&, const SyncDir&)> read_synced_files;
  std::function<Result<std::vector<SyncedFileRecord>>(AppState&, const SyncDir&)> reconcile_synced_files;
  std::function<Result<std::optional<SyncReportSummary>>(AppState&, const SyncDir&)> read_sync_report;
  std::function<Result<ExecuteSyncResponse>(AppState&, const SyncDir&, const ExecuteSyncRequest&, RunChannel)>
      execute_sync;
  std::function<Result<ExecuteRefreshResponse>(AppState&, const SyncDir&, const ExecuteRefreshRequest&,
                                               RunChannel)>
      execute_refresh;
  std::function<Result<std::optional<AppConfig>>(AppState&)> read_app_config;
  std::function<Status(AppState&, const AppConfig&)> write_app_config;
  std::function<Result<bool>(AppState&)> config_exists;
  std::function<Result<bool>(AppState&)> has_credentials;
  std::function<Status(AppState&, const StoredCredentials&)> store_credentials;
  std::function<Status(AppState&)> delete_credentials;
  std::function<Result<bool>(AppState&, const SyncDir&, const std::string& run_id)> cancel_run;
  std::function<Result<std::string>(AppState&, const SyncDir&, const ExtractRequest&)> extract_from_archive;
  std::function<Result<bool>(AppState&, const SyncDir&, const ExtractRequest&)> extract_and_drag;
  std::function<Result<std::int64_t>(AppState&, const SyncDir&)> get_extraction_cache_size;
  std::function<Status(AppState&, const SyncDir&)> clear_extraction_cache;
  std::function<FilterResult<std::vector<FilteredProducerSummary>>(AppState&, const SyncDir&,
                                                                   const FilterRequest&)>
      filtered_producers;
  std::function<FilterResult<std::vector<FilteredTagEntry>>(AppState&, const SyncDir&, const FilterRequest&)>
      filtered_tags;
  std::function<Result<std::vector<ProducerDetailObject>>(
      AppState&, const SyncDir&, const std::string& producer, std::optional<bool> show_hidden,
      const FilterRequest&, SyncFilter)>
      producer_detail;
  std::function<Result<LibraryStats>(AppState&, const SyncDir&)> library_stats;
  std::function<Result<std::vector<SearchMiss>>(AppState&, const SyncDir&)> search_misses;
  std::function<Status(AppState&, const SyncDir&, const std::string& producer, bool hidden)>
      set_producer_hidden;
  std::function<Status(AppState&, const SyncDir&, std::int64_t object_id, bool hidden)> set_object_hidden;
  std::function<Status(AppState&, const std::string& path)> open_file;
  std::function<Status(AppState&, const SyncDir&)> startup_backfill;
  std::function<Status(AppState&)> check_for_update;
  std::function<Status(AppState&)> download_update;
  std::function<Status(AppState&)> install_and_restart;
  std::function<Result<UpdaterStatus>(AppState&)> get_updater_status;
  std::function<Status(AppState&)> dismiss_update;
};

// The bodies the application runs. Each subsystem adds its commands here as they come.
CommandBodies application_command_bodies();

}  // namespace qb::shell
