#include "sync/last_sync_outcome.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "catalog/catalog_database.hpp"
#include "catalog/store/kv_document_store.hpp"
#include "sync/sync_report_document.hpp"
#include "sync/sync_status.hpp"

namespace qb::sync {
namespace {

constexpr std::string_view kFailedDownloadsKey = "failed_downloads";

// Leading phrases of the texts a failed transfer leaves, and the words shown for each. A text
// that matches none is shown as written, up to its first detail.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kPhrases{{
    {"body ended after", "connection closed early"},
    {"Transferred a partial file", "connection closed early"},
    {"transfer closed with", "connection closed early"},
    {"Empty reply from server", "connection closed early"},
    {"Failure when receiving data from the peer", "connection lost"},
    {"Recv failure", "connection lost"},
    {"Couldn't connect to server", "could not reach the marketplace"},
    {"Failed to connect to", "could not reach the marketplace"},
    {"Couldn't resolve host name", "could not reach the marketplace"},
    {"Could not resolve host", "could not reach the marketplace"},
    {"Operation timed out", "timed out"},
    {"Timeout was reached", "timed out"},
    {"operation timed out", "timed out"},
    {"size_mismatch", "size differs from the catalog"},
    {"join_error", "the download stopped unexpectedly"},
}};

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::int64_t member_or_zero(const Json& report, const char* key) {
  auto found = report.find(key);
  return found != report.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

std::string text_or_empty(const Json& report, const char* key) {
  auto found = report.find(key);
  return found != report.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string failure_cause(std::string_view failure_text) {
  std::string_view cause = failure_text;
  // "join_error:…" has no object id before it; every other text does.
  if (!cause.starts_with("join_error")) {
    if (auto colon = cause.find(": "); colon != std::string_view::npos) cause.remove_prefix(colon + 2);
  }
  for (const auto& [phrase, words] : kPhrases) {
    if (cause.starts_with(phrase)) return std::string(words);
  }
  // An HTTP status is its own reason ("HTTP 503 Service Unavailable"); other texts keep their
  // first part, before the details that differ from file to file.
  if (!cause.starts_with("HTTP ")) cause = cause.substr(0, cause.find(": "));
  cause = trim(cause);
  return cause.empty() ? std::string("unknown reason") : std::string(cause);
}

std::vector<FailureCause> tally_failure_causes(const Json& failures) {
  std::vector<FailureCause> causes;
  if (!failures.is_array()) return causes;
  for (const auto& failure : failures) {
    auto error = failure.is_object() ? failure.find("error") : failure.end();
    if (!failure.is_object() || error == failure.end() || !error->is_string()) continue;
    auto cause = failure_cause(error->get<std::string>());
    auto same = std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.cause == cause; });
    if (same != causes.end()) {
      ++same->count;
    } else {
      causes.push_back({std::move(cause), 1});
    }
  }
  std::stable_sort(causes.begin(), causes.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  return causes;
}

Result<std::optional<LastSyncOutcome>> read_last_sync_outcome(const std::filesystem::path& sync_folder) {
  namespace doc = sync_report_document;
  auto connection = catalog::open_catalog_read_only(sync_folder);
  if (!connection) return fail(connection.error());
  if (!*connection) return std::optional<LastSyncOutcome>{};
  auto report = catalog::read_kv_document(**connection, doc::kKey);
  if (!report || !report->is_object() || !report->contains(doc::kTotalSelected)) {
    return std::optional<LastSyncOutcome>{};
  }
  LastSyncOutcome outcome;
  outcome.status = text_or_empty(*report, doc::kStatus);
  outcome.generated_at = text_or_empty(*report, doc::kGeneratedAt);
  outcome.completed = member_or_zero(*report, doc::kCompleted);
  outcome.failed = member_or_zero(*report, doc::kFailed);
  outcome.total_selected = member_or_zero(*report, doc::kTotalSelected);
  // The list is written only at a sync's end, just before its last report: an earlier sync's
  // list says nothing about a sync that stopped.
  if (sync_status_of(outcome.status) == SyncStatus::completed && outcome.failed > 0) {
    if (auto failures = catalog::read_kv_document(**connection, kFailedDownloadsKey)) {
      outcome.causes = tally_failure_causes(*failures);
    }
  }
  return std::optional<LastSyncOutcome>(std::move(outcome));
}

}  // namespace qb::sync
