#pragma once

// The typed values that cross the command contract. The shell reads arguments into these and
// writes results from them; the subsystems take and produce them without knowing any JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace qb {

enum class TelemetryConsent { granted, denied };

struct AppConfig {
  std::int64_t version = 1;
  std::optional<Json> credentials;  // legacy value, carried through unchanged
  std::string sync_dir;
  std::int64_t concurrency = 0;
  std::int64_t retries = 0;
  std::int64_t request_timeout_ms = 0;
  std::int64_t archive_jitter_ms = 0;
  std::optional<TelemetryConsent> telemetry_consent;
  bool clear_cache_on_exit = false;
};

struct StoredCredentials {
  std::string email;
  std::string password;
};

struct ValidateCredentialsRequest {
  std::string email;
  std::string password;
  std::int64_t request_timeout_ms = 0;
};

struct ExecuteSyncRequest {
  std::int64_t concurrency = 0;
  std::int64_t retries = 0;
  std::int64_t request_timeout_ms = 0;
  std::int64_t archive_jitter_ms = 0;
  std::optional<std::vector<std::string>> object_ids;
};

struct ExecuteRefreshRequest {
  std::int64_t request_timeout_ms = 0;
  std::optional<std::string> producer_filter;
  std::optional<std::int64_t> max_items;
};

struct ExtractRequest {
  std::string archive_path;
  std::string entry_path;
  std::string producer;
  std::string object_name;
  std::string archive_filename;
};

struct FilterRequest {
  std::string search;
  std::vector<std::string> tags;
  std::optional<std::string> sort;
  std::optional<bool> show_hidden;
};

enum class SyncFilter { all, synced, unsynced };

// Results.

struct FilteredProducerSummary {
  std::string name;
  std::int64_t matching_object_count = 0;
  std::int64_t total_object_count = 0;
  std::int64_t downloadable_count = 0;
  std::int64_t synced_count = 0;
  std::int64_t total_size = 0;
  std::vector<std::string> thumbnail_urls;
  std::vector<std::string> tags;
  std::optional<std::string> latest_updated_at;
  bool hidden = false;
};

struct FilteredTagEntry {
  std::string display_name;
  std::string normalized;
  std::int64_t object_count = 0;
  bool selected = false;
};

struct ProducerDetailFile {
  std::string file_name;
  std::optional<std::int64_t> size;
  std::optional<std::string> updated_at;
  Json kind;      // stored document, passed through
  Json download;  // stored document, passed through
  bool synced = false;
  std::optional<std::string> local_path;
  std::string object_id;
  std::int64_t numeric_object_id = 0;
  std::string producer;
  std::string pack;
};

struct ProducerDetailObject {
  std::string object_id;
  std::string name;
  std::string pack;
  std::optional<std::string> thumbnail_url;
  std::int64_t total_size = 0;
  std::int64_t file_count = 0;
  std::int64_t synced_count = 0;
  bool hidden = false;
  std::vector<std::string> tags;
  std::vector<ProducerDetailFile> files;
};

struct LibraryStats {
  std::int64_t total_objects = 0;
  std::int64_t total_files = 0;
  std::int64_t total_size = 0;
  std::int64_t producer_count = 0;
  std::int64_t synced_count = 0;
  std::optional<std::string> generated_at;
};

struct SearchMiss {
  std::string term;
  std::int64_t miss_count = 0;
  std::string last_missed_at;
};

struct SyncedFileRecord {
  std::string object_id;
  std::string producer;
  std::string file_name;
  std::string path;
  std::optional<std::int64_t> size;
};

struct SyncReportSummary {
  std::string generated_at;
};

struct ExecuteSyncResponse {
  std::string run_id;
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total_selected = 0;
  std::int64_t duration_ms = 0;
};

struct ExecuteRefreshResponse {
  std::string run_id;
  std::int64_t total_objects = 0;
  std::int64_t total_downloadables = 0;
};

// Whether the configured sync folder is ready for use, and why not.
struct StartupValidation {
  bool ready = false;
  std::optional<std::string> reason;
};

// The updater's state, one of six.
struct UpdaterIdle {};
struct UpdaterChecking {};
struct UpdateAvailable {
  std::string version;
  std::optional<std::string> notes;
};
struct UpdaterDownloading {
  std::string version;
  double progress = 0.0;  // per cent, 0 to 100
};
struct UpdateReadyToInstall {
  std::string version;
};
struct UpdaterError {
  std::string message;
};
using UpdaterStatus = std::variant<UpdaterIdle, UpdaterChecking, UpdateAvailable, UpdaterDownloading,
                                   UpdateReadyToInstall, UpdaterError>;

// Error of the two run commands.
struct CommandError {
  enum class Code { credentials_missing, auth_failed, cancelled, unauthorized_sync_dir, pipeline_error };
  Code code = Code::pipeline_error;
  std::string message;
};

// Errors of the two filter commands.
struct FilterError {
  enum class Kind { database, invalid_filter };
  Kind kind = Kind::database;
  std::string message;
};

}  // namespace qb
