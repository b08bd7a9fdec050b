#pragma once

// How the last sync ended, read back from what it left in the catalog (its report and its list
// of failed downloads), so that the page can say so after a restart too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/contract.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::sync {

// One reason files failed for, in words, and how many failed for it.
struct FailureCause {
  std::string cause;
  std::int64_t count = 0;
};

struct LastSyncOutcome {
  // "running" (the sync never reached its end: the process or the run stopped), "completed" or
  // "cancelled".
  std::string status;
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total_selected = 0;
  std::string generated_at;
  // The most common first; only for a completed sync, whose list of failures is written with it.
  std::vector<FailureCause> causes;
};

// The reason in a failed download's text ("{object id}: {cause}"), in the words the user reads:
// transport failures that differ only in byte counts or addresses are one reason. The list stores
// texts only, so the words follow the texts the downloads and the HTTP client write.
std::string failure_cause(std::string_view failure_text);

// The causes of a failed-downloads list (an array of {"error": text}), the most common first,
// equal counts in the order first met; entries of any other shape are left out.
std::vector<FailureCause> tally_failure_causes(const Json& failures);

// Nothing when the folder has no catalog, no report, or a refresh's report (which has no counts).
Result<std::optional<LastSyncOutcome>> read_last_sync_outcome(const std::filesystem::path& sync_folder);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::FailureCause> {
  using S = sync::FailureCause;
  static constexpr std::string_view name = "FailureCause";
  static constexpr std::string_view doc = "One reason files failed for, and how many.";
  static constexpr auto members =
      std::tuple{contract::member("cause", &S::cause), contract::member("count", &S::count)};
};

template <>
struct Contract<sync::LastSyncOutcome> {
  using S = sync::LastSyncOutcome;
  static constexpr std::string_view name = "LastSyncOutcome";
  static constexpr std::string_view doc = "How the last sync ended, from its report in the catalog.";
  static constexpr auto members =
      std::tuple{contract::member("status", &S::status),
                 contract::member("completed", &S::completed),
                 contract::member("failed", &S::failed),
                 contract::member("totalSelected", &S::total_selected),
                 contract::member("generatedAt", &S::generated_at),
                 contract::member("causes", &S::causes, "The most common reason first.")};
};

}  // namespace qb
