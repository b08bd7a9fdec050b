#pragma once

// How the last refresh of a sync folder ended, kept among the catalog's stored documents so that
// the page can say so after a restart, as it does for a sync from the sync report.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "catalog/changes/reactive_layer.hpp"
#include "core/contract.hpp"
#include "core/result.hpp"
#include "sync/command_error.hpp"

namespace qb::sync {

struct LastRefreshOutcome {
  // "running" (the refresh never reached its end: the process stopped), "completed",
  // "cancelled" or "failed".
  std::string status;
  // Why a failed refresh failed, as the refresh command answered it.
  std::optional<CommandError> error;
  std::string generated_at;
};

// Stores the refresh's status and, for a failure, its code and text. A refresh's own outcome
// stands whether or not it can be stored: a failure to store it is logged only.
void record_refresh_outcome(const std::filesystem::path& sync_dir, const catalog::ReactiveLayer& layer,
                            std::string_view status, const Failure* failure = nullptr);

// Nothing when the folder has no catalog or no refresh has stored its outcome.
Result<std::optional<LastRefreshOutcome>> read_last_refresh_outcome(const std::filesystem::path& sync_folder);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::LastRefreshOutcome> {
  using S = sync::LastRefreshOutcome;
  static constexpr std::string_view name = "LastRefreshOutcome";
  static constexpr std::string_view doc = "How the last refresh ended, from the catalog.";
  static constexpr auto members =
      std::tuple{contract::member("status", &S::status),
                 contract::member("error", &S::error, "Why a failed refresh failed; null otherwise."),
                 contract::member("generatedAt", &S::generated_at)};
};

}  // namespace qb
