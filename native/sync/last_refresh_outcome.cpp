/*
 * Stores how a refresh ended as one JSON document in the catalog and reads it back. The writer and
 * the reader meet only through the key and member names below, so both sides must change together.
 * Trouble while writing ends in the log, whereas the reader passes on a failure to open the
 * catalog and treats an unusable document as no outcome.
 */
#include "sync/last_refresh_outcome.hpp"

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kKey = "refresh_outcome";
constexpr char kCode[] = "code";
constexpr char kFailure[] = "failure";
constexpr char kGeneratedAt[] = "generatedAt";
constexpr char kStatus[] = "status";

std::string text_or_empty(const Json& document, const char* key) {
  auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

void record_refresh_outcome(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                            std::string_view status, const Failure* failure) {
  // The lambda gives opening, reading the time and writing one shared exit, so whichever fails
  // first arrives at the single warning below.
  Status stored = [&]() -> Status {
    auto connection = catalog::open_catalog(sync_dir, layer);
    if (!connection) return fail(std::move(connection.error()));
    auto now = catalog::catalog_now(*connection);
    if (!now) return fail(std::move(now.error()));
    Json document = {{kGeneratedAt, std::move(*now)}, {kStatus, status}};
    // Both members are left out unless there is a failure; the reader expects the code as text.
    if (failure) {
      document[kCode] = command_error_code(failure->code);
      document[kFailure] = failure->message;
    }
    return catalog::write_kv_document(*connection, kKey, document);
  }();
  if (!stored) {
    std::string message = "[refresh] could not store how the refresh ended: ";
    message += stored.error();
    log::warn("sync", message);
  }
}

Result<std::optional<LastRefreshOutcome>> read_last_refresh_outcome(
    const std::filesystem::path& sync_folder) {
  auto connection = catalog::open_catalog_read_only(sync_folder);
  if (!connection) return fail(connection.error());
  // The Result tells whether opening worked and the optional inside it whether there is a catalog,
  // hence the double dereference below.
  if (!*connection) return std::optional<LastRefreshOutcome>{};
  auto document = catalog::read_kv_document(**connection, kKey);
  // A failed read ends here too, as no outcome and not as an error.
  if (!document || !document->is_object()) return std::optional<LastRefreshOutcome>{};
  LastRefreshOutcome outcome;
  outcome.status = text_or_empty(*document, kStatus);
  outcome.generated_at = text_or_empty(*document, kGeneratedAt);
  if (outcome.status == "failed") {
    // A code this build does not know reads as the kind of failure the page acts on least.
    outcome.error =
        CommandError{error_code_named(text_or_empty(*document, kCode)).value_or(ErrorCode::pipeline_error),
                     text_or_empty(*document, kFailure)};
  }
  return std::optional<LastRefreshOutcome>(std::move(outcome));
}

}  // namespace qb::sync
