#include "core/command_results.hpp"

namespace qb {

CommandError classify_command_error(std::string_view failure) {
  using Code = CommandError::Code;
  Code code = Code::pipeline_error;
  if (failure.starts_with("credentials_")) {
    code = Code::credentials_missing;
  } else if (failure.starts_with("Login failed:")) {
    code = Code::auth_failed;
  } else if (failure == "cancelled") {
    code = Code::cancelled;
  } else if (failure == "unauthorized_sync_dir") {
    code = Code::unauthorized_sync_dir;
  }
  return {code, std::string(failure)};
}

std::string_view command_error_code(CommandError::Code code) {
  switch (code) {
    case CommandError::Code::credentials_missing:
      return "credentialsMissing";
    case CommandError::Code::auth_failed:
      return "authFailed";
    case CommandError::Code::cancelled:
      return "cancelled";
    case CommandError::Code::unauthorized_sync_dir:
      return "unauthorizedSyncDir";
    case CommandError::Code::pipeline_error:
      break;
  }
  return "pipelineError";
}

OrderedJson to_result_json(bool value) { return value; }
OrderedJson to_result_json(std::int64_t value) { return value; }
OrderedJson to_result_json(const std::string& value) { return value; }

// Json keeps every object's keys in ascending byte order; the copy keeps that order.
OrderedJson to_result_json(const Json& document) { return OrderedJson(document); }

OrderedJson to_result_json(TelemetryConsent value) {
  return value == TelemetryConsent::granted ? "granted" : "denied";
}

OrderedJson to_result_json(const FilteredProducerSummary& v) {
  OrderedJson o = OrderedJson::object();
  o["name"] = v.name;
  o["matchingObjectCount"] = v.matching_object_count;
  o["totalObjectCount"] = v.total_object_count;
  o["downloadableCount"] = v.downloadable_count;
  o["syncedCount"] = v.synced_count;
  o["totalSize"] = v.total_size;
  o["thumbnailUrls"] = to_result_json(v.thumbnail_urls);
  o["tags"] = to_result_json(v.tags);
  o["latestUpdatedAt"] = to_result_json(v.latest_updated_at);
  o["hidden"] = v.hidden;
  return o;
}

OrderedJson to_result_json(const FilteredTagEntry& v) {
  OrderedJson o = OrderedJson::object();
  o["displayName"] = v.display_name;
  o["normalized"] = v.normalized;
  o["objectCount"] = v.object_count;
  o["selected"] = v.selected;
  return o;
}

OrderedJson to_result_json(const ProducerDetailFile& v) {
  OrderedJson o = OrderedJson::object();
  o["fileName"] = v.file_name;
  o["size"] = to_result_json(v.size);
  o["updatedAt"] = to_result_json(v.updated_at);
  o["kind"] = to_result_json(v.kind);
  o["download"] = to_result_json(v.download);
  o["synced"] = v.synced;
  o["localPath"] = to_result_json(v.local_path);
  o["objectId"] = v.object_id;
  o["numericObjectId"] = v.numeric_object_id;
  o["producer"] = v.producer;
  o["pack"] = v.pack;
  return o;
}

OrderedJson to_result_json(const ProducerDetailObject& v) {
  OrderedJson o = OrderedJson::object();
  o["objectId"] = v.object_id;
  o["name"] = v.name;
  o["pack"] = v.pack;
  o["thumbnailUrl"] = to_result_json(v.thumbnail_url);
  o["totalSize"] = v.total_size;
  o["fileCount"] = v.file_count;
  o["syncedCount"] = v.synced_count;
  o["hidden"] = v.hidden;
  o["tags"] = to_result_json(v.tags);
  o["files"] = to_result_json(v.files);
  return o;
}

OrderedJson to_result_json(const LibraryStats& v) {
  OrderedJson o = OrderedJson::object();
  o["totalObjects"] = v.total_objects;
  o["totalFiles"] = v.total_files;
  o["totalSize"] = v.total_size;
  o["producerCount"] = v.producer_count;
  o["syncedCount"] = v.synced_count;
  o["generatedAt"] = to_result_json(v.generated_at);
  return o;
}

OrderedJson to_result_json(const SearchMiss& v) {
  OrderedJson o = OrderedJson::object();
  o["term"] = v.term;
  o["missCount"] = v.miss_count;
  o["lastMissedAt"] = v.last_missed_at;
  return o;
}

OrderedJson to_result_json(const SyncedFileRecord& v) {
  OrderedJson o = OrderedJson::object();
  o["objectId"] = v.object_id;
  o["producer"] = v.producer;
  o["fileName"] = v.file_name;
  o["path"] = v.path;
  o["size"] = to_result_json(v.size);
  return o;
}

OrderedJson to_result_json(const SyncReportSummary& v) {
  OrderedJson o = OrderedJson::object();
  o["generatedAt"] = v.generated_at;
  return o;
}

OrderedJson to_result_json(const ExecuteSyncResponse& v) {
  OrderedJson o = OrderedJson::object();
  o["runId"] = v.run_id;
  o["completed"] = v.completed;
  o["failed"] = v.failed;
  o["totalSelected"] = v.total_selected;
  o["durationMs"] = v.duration_ms;
  return o;
}

OrderedJson to_result_json(const ExecuteRefreshResponse& v) {
  OrderedJson o = OrderedJson::object();
  o["runId"] = v.run_id;
  o["totalObjects"] = v.total_objects;
  o["totalDownloadables"] = v.total_downloadables;
  return o;
}

OrderedJson to_result_json(const AppConfig& v) {
  OrderedJson o = OrderedJson::object();
  o["version"] = v.version;
  o["credentials"] = to_result_json(v.credentials);
  o["syncDir"] = v.sync_dir;
  o["concurrency"] = v.concurrency;
  o["retries"] = v.retries;
  o["requestTimeoutMs"] = v.request_timeout_ms;
  o["archiveJitterMs"] = v.archive_jitter_ms;
  o["telemetryConsent"] = to_result_json(v.telemetry_consent);
  o["clearCacheOnExit"] = v.clear_cache_on_exit;
  return o;
}

OrderedJson to_result_json(const StartupValidation& v) {
  OrderedJson o = OrderedJson::object();
  o["ready"] = v.ready;
  o["reason"] = to_result_json(v.reason);
  return o;
}

namespace {

struct UpdaterStatusWriter {
  OrderedJson operator()(const UpdaterIdle&) const { return tagged("idle"); }
  OrderedJson operator()(const UpdaterChecking&) const { return tagged("checking"); }
  OrderedJson operator()(const UpdateAvailable& s) const {
    OrderedJson o = tagged("update_available");
    o["version"] = s.version;
    o["notes"] = to_result_json(s.notes);
    return o;
  }
  OrderedJson operator()(const UpdaterDownloading& s) const {
    OrderedJson o = tagged("downloading");
    o["version"] = s.version;
    o["progress"] = s.progress;
    return o;
  }
  OrderedJson operator()(const UpdateReadyToInstall& s) const {
    OrderedJson o = tagged("ready_to_install");
    o["version"] = s.version;
    return o;
  }
  OrderedJson operator()(const UpdaterError& s) const {
    OrderedJson o = tagged("error");
    o["message"] = s.message;
    return o;
  }
  static OrderedJson tagged(const char* status) {
    OrderedJson o = OrderedJson::object();
    o["status"] = status;
    return o;
  }
};

}  // namespace

OrderedJson to_result_json(const UpdaterStatus& v) { return std::visit(UpdaterStatusWriter{}, v); }

OrderedJson to_result_json(const CommandError& v) {
  OrderedJson o = OrderedJson::object();
  o["code"] = command_error_code(v.code);
  o["message"] = v.message;
  return o;
}

OrderedJson to_result_json(const FilterError& v) {
  OrderedJson o = OrderedJson::object();
  o[v.kind == FilterError::Kind::invalid_filter ? "InvalidFilter" : "Database"] = v.message;
  return o;
}

}  // namespace qb
