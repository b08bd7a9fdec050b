#include "shell/command_descriptions.hpp"

#include <algorithm>

namespace qb::shell {

TypeExpr text_type() { return {TypeExpr::Kind::text, {}, {}}; }
TypeExpr integer_type() { return {TypeExpr::Kind::integer, {}, {}}; }
TypeExpr number_type() { return {TypeExpr::Kind::number, {}, {}}; }
TypeExpr boolean_type() { return {TypeExpr::Kind::boolean, {}, {}}; }
TypeExpr null_type() { return {TypeExpr::Kind::null, {}, {}}; }
TypeExpr json_type() { return {TypeExpr::Kind::json, {}, {}}; }
TypeExpr named_type(std::string name) { return {TypeExpr::Kind::named, std::move(name), {}}; }
TypeExpr list_of(TypeExpr element) { return {TypeExpr::Kind::list, {}, {std::move(element)}}; }
TypeExpr nullable(TypeExpr value) { return {TypeExpr::Kind::nullable, {}, {std::move(value)}}; }
TypeExpr channel_of(std::string message_type) {
  return {TypeExpr::Kind::channel, std::move(message_type), {}};
}

namespace {

using Form = TypeDescription::Form;

FieldDescription field(std::string name, TypeExpr type, std::string doc = {}) {
  return {std::move(name), std::move(type), std::move(doc)};
}

TypeDescription structure(std::string name, std::string doc, std::vector<FieldDescription> fields) {
  TypeDescription t;
  t.name = std::move(name);
  t.doc = std::move(doc);
  t.form = Form::structure;
  t.fields = std::move(fields);
  return t;
}

TypeDescription text_enum(std::string name, std::string doc, std::vector<std::string> values) {
  TypeDescription t;
  t.name = std::move(name);
  t.doc = std::move(doc);
  t.form = Form::text_enum;
  for (auto& value : values) t.variants.push_back({std::move(value), {}});
  return t;
}

TypeDescription tagged_union(std::string name, std::string doc, std::string tag,
                             std::vector<VariantDescription> variants) {
  TypeDescription t;
  t.name = std::move(name);
  t.doc = std::move(doc);
  t.form = Form::tagged_union;
  t.tag = std::move(tag);
  t.variants = std::move(variants);
  return t;
}

std::vector<TypeDescription> describe_types() {
  const auto text = text_type();
  const auto integer = integer_type();
  const auto boolean = boolean_type();
  const auto texts = list_of(text_type());
  std::vector<TypeDescription> types{
      structure("AppConfig", "The configuration file's content.",
                {field("version", integer),
                 field("credentials", nullable(json_type()), "Legacy value, carried through."),
                 field("syncDir", text), field("concurrency", integer), field("retries", integer),
                 field("requestTimeoutMs", integer), field("archiveJitterMs", integer),
                 field("telemetryConsent", nullable(named_type("TelemetryConsent"))),
                 field("clearCacheOnExit", boolean)}),
      structure("CommandError", "Error of the two run commands.",
                {field("code", named_type("CommandErrorCode")),
                 field("message", text, "The failure text in full.")}),
      text_enum("CommandErrorCode", "What kind of failure ended a run.",
                {"credentialsMissing", "authFailed", "cancelled", "unauthorizedSyncDir", "pipelineError"}),
      structure("ExecuteRefreshRequest", "A refresh of the catalog from the service.",
                {field("requestTimeoutMs", integer), field("producerFilter", nullable(text)),
                 field("maxItems", nullable(integer))}),
      structure("ExecuteRefreshResponse", "Outcome of a refresh.",
                {field("runId", text), field("totalObjects", integer), field("totalDownloadables", integer)}),
      structure("ExecuteSyncRequest", "A sync of the library's files.",
                {field("concurrency", integer, "Downloads in flight at once."),
                 field("retries", integer, "Immediate retries of a failed download."),
                 field("requestTimeoutMs", integer),
                 field("archiveJitterMs", integer, "Pause after each download."),
                 field("objectIds", nullable(texts), "Objects to sync; null for the whole library.")}),
      structure("ExecuteSyncResponse", "Outcome of a sync.",
                {field("runId", text), field("completed", integer), field("failed", integer),
                 field("totalSelected", integer), field("durationMs", integer)}),
      structure("ExtractRequest", "One entry of a downloaded archive to extract.",
                {field("archivePath", text, "Absolute path of the ZIP archive."),
                 field("entryPath", text, "Path inside the archive, with \"/\" separators."),
                 field("producer", text), field("objectName", text), field("archiveFilename", text)}),
      [] {
        TypeDescription t;
        t.name = "FilterError";
        t.doc = "Error of the two filter commands.";
        t.form = Form::keyed_union;
        t.variants = {{"Database", {field("message", text_type())}},
                      {"InvalidFilter", {field("message", text_type())}}};
        return t;
      }(),
      structure("FilterRequest", "The library filter shared by the library queries.",
                {field("search", text, "The search text as typed."),
                 field("tags", texts, "Chosen tags, by display name."), field("sort", nullable(text)),
                 field("showHidden", nullable(boolean))}),
      structure("FilteredProducerSummary", "One producer card.",
                {field("name", text), field("matchingObjectCount", integer),
                 field("totalObjectCount", integer), field("downloadableCount", integer),
                 field("syncedCount", integer), field("totalSize", integer), field("thumbnailUrls", texts),
                 field("tags", texts), field("latestUpdatedAt", nullable(text)), field("hidden", boolean)}),
      structure("FilteredTagEntry", "One tag of the tag filter.",
                {field("displayName", text), field("normalized", text), field("objectCount", integer),
                 field("selected", boolean)}),
      text_enum("IndexWriteStatus", "State of the library index write.", {"written"}),
      tagged_union("InvalidationTarget", "A group of page queries that changed data makes stale.", "kind",
                   {{"library", {}}, {"libraryTags", {}}, {"producer", {field("producer", text)}}}),
      structure("LibraryStats", "Totals of the whole library.",
                {field("totalObjects", integer), field("totalFiles", integer), field("totalSize", integer),
                 field("producerCount", integer), field("syncedCount", integer),
                 field("generatedAt", nullable(text))}),
      text_enum("LoginPhase", "Step of the sign-in.", {"readingCredentials", "loggingIn"}),
      text_enum("PipelinePhase", "Phase of a run.",
                {"authenticating", "checking_index", "downloading", "scanning"}),
      structure(
          "ProducerDetailFile", "One downloadable file of a producer's detail.",
          {field("fileName", text), field("size", nullable(integer)), field("updatedAt", nullable(text)),
           field("kind", json_type(), "The stored file kind, passed through."),
           field("download", json_type(), "The stored download scheme, passed through."),
           field("synced", boolean), field("localPath", nullable(text)), field("objectId", text),
           field("numericObjectId", integer), field("producer", text), field("pack", text)}),
      structure("ProducerDetailObject", "One object of a producer with its files.",
                {field("objectId", text), field("name", text), field("pack", text),
                 field("thumbnailUrl", nullable(text)), field("totalSize", integer),
                 field("fileCount", integer), field("syncedCount", integer), field("hidden", boolean),
                 field("tags", texts), field("files", list_of(named_type("ProducerDetailFile")))}),
      structure("QueryInvalidation", "Payload of the \"query-invalidation\" event.",
                {field("targets", list_of(named_type("InvalidationTarget")))}),
      tagged_union(
          "RuntimeEvent", "A progress report of a run, sent over the run's channel.", "kind",
          {{"runStarted", {field("runId", text)}},
           {"phaseChanged", {field("phase", named_type("PipelinePhase"))}},
           {"scanProgress", {field("current", integer), field("total", integer)}},
           {"indexStatus", {field("status", named_type("IndexWriteStatus")), field("detail", text)}},
           {"syncProgress", {field("completed", integer), field("failed", integer), field("total", integer)}},
           {"downloadSummary",
            {field("completed", integer), field("failed", integer), field("total", integer),
             field("durationMs", integer)}},
           {"syncComplete",
            {field("failedCount", integer), field("totalDownloaded", integer), field("durationMs", integer)}},
           {"loginStatus", {field("status", named_type("LoginPhase"))}},
           {"indexStale", {field("localCount", integer), field("remoteCount", integer)}},
           {"downloadProgress",
            {field("fileName", text), field("bytesDownloaded", integer),
             field("totalBytes", nullable(integer))}}}),
      structure("SearchMiss", "A search text that found nothing.",
                {field("term", text), field("missCount", integer), field("lastMissedAt", text)}),
      structure("StartupValidation", "Whether the configured sync folder is ready, and why not.",
                {field("ready", boolean), field("reason", nullable(text))}),
      structure("StoredCredentials", "The account's e-mail address and password.",
                {field("email", text), field("password", text)}),
      text_enum("SyncFilter", "Which objects a producer's detail lists.", {"all", "synced", "unsynced"}),
      structure("SyncReportSummary", "The last sync report.", {field("generatedAt", text)}),
      structure("SyncedFileRecord", "One file recorded as present on disk.",
                {field("objectId", text), field("producer", text), field("fileName", text),
                 field("path", text), field("size", nullable(integer))}),
      text_enum("TelemetryConsent", "The user's answer to the telemetry question.", {"granted", "denied"}),
      tagged_union("UpdaterStatus", "The updater's state, payload of \"updater-status-changed\".", "status",
                   {{"idle", {}},
                    {"checking", {}},
                    {"update_available", {field("version", text), field("notes", nullable(text))}},
                    {"downloading", {field("version", text), field("progress", number_type())}},
                    {"ready_to_install", {field("version", text)}},
                    {"error", {field("message", text)}}}),
      structure("ValidateCredentialsRequest", "A credential check against the service.",
                {field("email", text), field("password", text), field("requestTimeoutMs", integer)}),
  };
  std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return types;
}

CommandDescription command(std::string name, std::vector<FieldDescription> args, TypeExpr result,
                           TypeExpr error = text_type(), std::string doc = {}) {
  return {std::move(name), std::move(doc), std::move(args), std::move(result), true, std::move(error)};
}

std::vector<CommandDescription> describe_commands() {
  const auto sync_dir = field("syncDir", text_type());
  const auto null = null_type();
  const auto text = text_type();
  const auto filter = field("filter", named_type("FilterRequest"));
  const auto filter_error = named_type("FilterError");
  const auto command_error = named_type("CommandError");
  const auto records = list_of(named_type("SyncedFileRecord"));
  const auto extract = field("request", named_type("ExtractRequest"));
  std::vector<CommandDescription> commands{
      command("startup_validate", {sync_dir}, named_type("StartupValidation")),
      command("validate_credentials", {field("request", named_type("ValidateCredentialsRequest"))},
              boolean_type()),
      command("read_library_index", {sync_dir}, nullable(json_type())),
      command("read_synced_files", {sync_dir}, records),
      command("reconcile_synced_files", {sync_dir}, records, text,
              "Matches the catalog's files with the disk and answers every file recorded as present."),
      command("read_sync_report", {sync_dir}, nullable(named_type("SyncReportSummary"))),
      command("execute_sync",
              {sync_dir, field("request", named_type("ExecuteSyncRequest")),
               field("onEvent", channel_of("RuntimeEvent"))},
              named_type("ExecuteSyncResponse"), command_error),
      command("execute_refresh",
              {sync_dir, field("request", named_type("ExecuteRefreshRequest")),
               field("onEvent", channel_of("RuntimeEvent"))},
              named_type("ExecuteRefreshResponse"), command_error),
      command("read_app_config", {}, nullable(named_type("AppConfig"))),
      command("write_app_config", {field("config", named_type("AppConfig"))}, null),
      command("config_exists", {}, boolean_type()),
      command("has_credentials", {}, boolean_type()),
      command("store_credentials", {field("credentials", named_type("StoredCredentials"))}, null),
      command("delete_credentials", {}, null),
      command("cancel_run", {sync_dir, field("runId", text)}, boolean_type()),
      command("extract_from_archive", {sync_dir, extract}, text, text,
              "Extracts one archive entry into the extraction cache and answers its absolute path."),
      command("extract_and_drag", {sync_dir, extract}, boolean_type(), text,
              "Extracts one archive entry and drags it out of the window; true when it was dropped."),
      command("get_extraction_cache_size", {sync_dir}, integer_type(), text,
              "Size of the extraction cache in bytes."),
      command("clear_extraction_cache", {sync_dir}, null, text, "Removes the extraction cache."),
      command("filtered_producers", {sync_dir, filter}, list_of(named_type("FilteredProducerSummary")),
              filter_error),
      command("filtered_tags", {sync_dir, filter}, list_of(named_type("FilteredTagEntry")), filter_error),
      command("producer_detail",
              {sync_dir, field("producer", text), field("showHidden", nullable(boolean_type())), filter,
               field("syncFilter", named_type("SyncFilter"))},
              list_of(named_type("ProducerDetailObject"))),
      command("library_stats", {sync_dir}, named_type("LibraryStats")),
      command("search_misses", {sync_dir}, list_of(named_type("SearchMiss"))),
      command("set_producer_hidden", {sync_dir, field("producer", text), field("hidden", boolean_type())},
              null),
      command("set_object_hidden",
              {sync_dir, field("objectId", integer_type()), field("hidden", boolean_type())}, null),
      command("open_file", {field("path", text)}, null, text,
              "Opens a file inside the sync folder with its default application."),
      command("startup_backfill", {sync_dir}, null, text,
              "Starts listing the contents of downloaded archives in the background."),
      command("check_for_update", {}, null, text, "Checks the release manifest for a newer version."),
      command("download_update", {}, null, text, "Downloads and verifies the pending update."),
      command("install_and_restart", {}, null, text, "Installs the downloaded update and restarts."),
      command("get_updater_status", {}, named_type("UpdaterStatus"), text, "The updater's current state."),
      command("dismiss_update", {}, null, text, "Forgets the pending update."),
  };
  // Its answer always says what is wrong, so it is never wrapped in a result.
  commands.front().can_fail = false;
  commands.front().error = null_type();
  return commands;
}

}  // namespace

const ContractDescription& command_contract() {
  static const ContractDescription contract{describe_commands(), describe_types()};
  return contract;
}

}  // namespace qb::shell
