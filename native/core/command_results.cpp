/*
 * Builds the JSON text of results and errors by appending to a string the caller owns. A
 * structure's `write_json` chains calls on a temporary `ObjectWriter`; each `field` call goes back
 * to `write_json` for the member's type, so nested structures, lists and optional values are
 * written by the same overloads. The order of the chained calls is the order of the keys in the
 * output. Failure texts are also sorted into error codes here, which the `CommandError` writer
 * then spells out.
 */
#include "core/command_results.hpp"

#include "core/json_text.hpp"

namespace qb {

// The first two rules test a prefix, the last two the whole text. So "credentials_unavailable: no
// keyring" gives `credentials_missing`, while "cancelled " with a trailing space matches nothing
// and stays `pipeline_error`.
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
  // The message is the whole failure text, including the prefix that chose the code.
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
    // Leaves the switch for the shared return, which also covers a value outside the enumeration.
    // With no `default` label, compilers can warn when a new code has no case.
    case CommandError::Code::pipeline_error:
      break;
  }
  return "pipelineError";
}

namespace {

// Writes one object's members in the order they are added. Keys are our own identifiers and
// need no escaping.
class ObjectWriter {
 public:
  // Keeps a reference, so the string must outlive the writer. The opening brace is written at
  // once.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  // A copy would append a second closing brace when it is destroyed.
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;
  // Closes the object. In the one-statement chains below, the temporary dies at the semicolon,
  // after the last member; a named writer would leave the object open until its scope ends.
  ~ObjectWriter() { out_ += '}'; }

  template <class T>
  ObjectWriter& field(std::string_view key, const T& value) {
    open(key);
    // The member's type picks the overload: an empty `std::optional` writes null and a vector
    // writes an array, so the key is present either way.
    write_json(out_, value);
    return *this;
  }
  // A member whose value is a fixed text of ours (a tag).
  ObjectWriter& tag(std::string_view key, std::string_view value) {
    open(key);
    // Appends the text directly. A string literal handed to `field` would reach the `bool`
    // overload, because pointer to `bool` is preferred over a conversion to `std::string`, and
    // would come out as true.
    json_text::append_string(out_, value);
    return *this;
  }
  // Fractions need their own method: `write_json` has no overload for `double`, and a call with
  // one would be ambiguous between `bool` and the 64-bit integer.
  ObjectWriter& number(std::string_view key, double value) {
    open(key);
    json_text::append_number(out_, value);
    return *this;
  }

 private:
  void open(std::string_view key) {
    // The comma goes before each member except the first, so none is left at the end. Members a=1
    // and b=2 give {"a":1 then ,"b":2 and the destructor adds the brace.
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }

  // Not owned; nested writers append to this same string.
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json(std::string& out, std::int64_t value) { json_text::append_integer(out, value); }
void write_json(std::string& out, const std::string& value) { json_text::append_string(out, value); }
void write_json(std::string& out, const Json& document) { json_text::append_document(out, document); }

// The quotes are part of the literals because no string writer is involved. Any value other than
// `granted` is written as "denied".
void write_json(std::string& out, TelemetryConsent value) {
  out += value == TelemetryConsent::granted ? "\"granted\"" : "\"denied\"";
}

void write_json(std::string& out, const FilteredProducerSummary& v) {
  ObjectWriter(out)
      .field("name", v.name)
      .field("matchingObjectCount", v.matching_object_count)
      .field("totalObjectCount", v.total_object_count)
      .field("downloadableCount", v.downloadable_count)
      .field("syncedCount", v.synced_count)
      .field("totalSize", v.total_size)
      .field("thumbnailUrls", v.thumbnail_urls)
      .field("tags", v.tags)
      .field("latestUpdatedAt", v.latest_updated_at)
      .field("hidden", v.hidden);
}

void write_json(std::string& out, const FilteredTagEntry& v) {
  ObjectWriter(out)
      .field("displayName", v.display_name)
      .field("normalized", v.normalized)
      .field("objectCount", v.object_count)
      .field("selected", v.selected);
}

void write_json(std::string& out, const ProducerDetailFile& v) {
  ObjectWriter(out)
      .field("fileName", v.file_name)
      .field("size", v.size)
      .field("updatedAt", v.updated_at)
      .field("kind", v.kind)
      .field("download", v.download)
      .field("synced", v.synced)
      .field("localPath", v.local_path)
      .field("objectId", v.object_id)
      .field("numericObjectId", v.numeric_object_id)
      .field("producer", v.producer)
      .field("pack", v.pack);
}

// `files` is a list of structures: each element runs the `ProducerDetailFile` overload, whose own
// writer opens and closes its braces before the next comma.
void write_json(std::string& out, const ProducerDetailObject& v) {
  ObjectWriter(out)
      .field("objectId", v.object_id)
      .field("name", v.name)
      .field("pack", v.pack)
      .field("thumbnailUrl", v.thumbnail_url)
      .field("totalSize", v.total_size)
      .field("fileCount", v.file_count)
      .field("syncedCount", v.synced_count)
      .field("hidden", v.hidden)
      .field("tags", v.tags)
      .field("files", v.files);
}

void write_json(std::string& out, const LibraryStats& v) {
  ObjectWriter(out)
      .field("totalObjects", v.total_objects)
      .field("totalFiles", v.total_files)
      .field("totalSize", v.total_size)
      .field("producerCount", v.producer_count)
      .field("syncedCount", v.synced_count)
      .field("generatedAt", v.generated_at);
}

void write_json(std::string& out, const SearchMiss& v) {
  ObjectWriter(out)
      .field("term", v.term)
      .field("missCount", v.miss_count)
      .field("lastMissedAt", v.last_missed_at);
}

void write_json(std::string& out, const SyncedFileRecord& v) {
  ObjectWriter(out)
      .field("objectId", v.object_id)
      .field("producer", v.producer)
      .field("fileName", v.file_name)
      .field("path", v.path)
      .field("size", v.size);
}

void write_json(std::string& out, const SyncReportSummary& v) {
  ObjectWriter(out).field("generatedAt", v.generated_at);
}

void write_json(std::string& out, const ExecuteSyncResponse& v) {
  ObjectWriter(out)
      .field("runId", v.run_id)
      .field("completed", v.completed)
      .field("failed", v.failed)
      .field("totalSelected", v.total_selected)
      .field("durationMs", v.duration_ms);
}

void write_json(std::string& out, const ExecuteRefreshResponse& v) {
  ObjectWriter(out)
      .field("runId", v.run_id)
      .field("totalObjects", v.total_objects)
      .field("totalDownloadables", v.total_downloadables);
}

// The keys are the ones `read_app_config_arg` reads, so a change to one list must be made in the
// other.
void write_json(std::string& out, const AppConfig& v) {
  ObjectWriter(out)
      .field("version", v.version)
      .field("credentials", v.credentials)
      .field("syncDir", v.sync_dir)
      .field("concurrency", v.concurrency)
      .field("retries", v.retries)
      .field("requestTimeoutMs", v.request_timeout_ms)
      .field("archiveJitterMs", v.archive_jitter_ms)
      .field("telemetryConsent", v.telemetry_consent)
      .field("clearCacheOnExit", v.clear_cache_on_exit);
}

void write_json(std::string& out, const StartupValidation& v) {
  ObjectWriter(out).field("ready", v.ready).field("reason", v.reason);
}

namespace {

// Called by `std::visit` with the state the variant currently holds. Each alternative must be
// callable here, so a new state without an overload does not compile.
struct UpdaterStatusWriter {
  std::string& out;
  void operator()(const UpdaterIdle&) const { ObjectWriter(out).tag("status", "idle"); }
  void operator()(const UpdaterChecking&) const { ObjectWriter(out).tag("status", "checking"); }
  // The status tag comes first, then the members of this state alone. `notes` is written even when
  // it is missing, as null.
  void operator()(const UpdateAvailable& s) const {
    ObjectWriter(out).tag("status", "update_available").field("version", s.version).field("notes", s.notes);
  }
  void operator()(const UpdaterDownloading& s) const {
    // `progress` is a fraction, so it uses `number`: a value of zero appears as 0.0.
    ObjectWriter(out).tag("status", "downloading").field("version", s.version).number("progress", s.progress);
  }
  void operator()(const UpdateReadyToInstall& s) const {
    ObjectWriter(out).tag("status", "ready_to_install").field("version", s.version);
  }
  void operator()(const UpdaterError& s) const {
    ObjectWriter(out).tag("status", "error").field("message", s.message);
  }
};

}  // namespace

void write_json(std::string& out, const UpdaterStatus& v) { std::visit(UpdaterStatusWriter{out}, v); }

// The code is a string view from a fixed set, hence `tag`; the message is ordinary text and gets
// escaped.
void write_json(std::string& out, const CommandError& v) {
  ObjectWriter(out).tag("code", command_error_code(v.code)).field("message", v.message);
}

// The kind becomes the key itself, giving a single-member object such as
// {"Database":"no_catalog"}. Any kind other than `invalid_filter` is written under "Database".
void write_json(std::string& out, const FilterError& v) {
  ObjectWriter(out).field(v.kind == FilterError::Kind::invalid_filter ? "InvalidFilter" : "Database",
                          v.message);
}

}  // namespace qb
