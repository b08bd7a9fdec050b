#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/contract.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "core/stored_credentials.hpp"
#include "sync/run_frame.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

struct ExecuteSyncRequest {
  std::int64_t concurrency = 0;
  std::int64_t retries = 0;
  std::int64_t request_timeout_ms = 0;
  std::int64_t archive_jitter_ms = 0;
  std::optional<std::vector<std::string>> object_ids;
};

struct ExecuteSyncResponse {
  std::string run_id;
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total_selected = 0;
  std::int64_t duration_ms = 0;
};

// What a sync needs of the app besides its run frame.
struct SyncServices {
  // Reads the stored credentials; its failures end the run as credentialsMissing, with their text.
  std::function<Result<StoredCredentials>()> read_credentials;
  std::string service_origin{kBuiltInServiceOrigin};
  // Where the listings of downloaded archives run (the app's, outliving the run), and the change
  // layer they share, since they may outlive the run.
  Runtime& runtime;
  std::shared_ptr<const catalog::ReactiveLayer> listing_layer;
};

// `execute_sync`: signs in, plans the downloads from the catalog, downloads them with bounded
// slots, records every file that is on disk, lists each downloaded archive in the background and
// keeps the sync report. Sends the run's events in order and answers the run's id, counts and
// duration; fails with the failing step's code and text (cancelled when the run was cancelled,
// after the files already downloaded have been recorded).
Outcome<ExecuteSyncResponse> execute_sync(RunContext& context, SyncServices& services,
                                          const ExecuteSyncRequest& request);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::ExecuteSyncRequest> {
  using S = sync::ExecuteSyncRequest;
  static constexpr std::string_view name = "ExecuteSyncRequest";
  static constexpr std::string_view doc = "A sync of the library's files.";
  static constexpr auto members = std::tuple{
      contract::member("concurrency", &S::concurrency, "Downloads in flight at once."),
      contract::member("retries", &S::retries, "Immediate retries of a failed download."),
      contract::member("requestTimeoutMs", &S::request_timeout_ms),
      contract::member("archiveJitterMs", &S::archive_jitter_ms, "Pause after each download."),
      contract::member("objectIds", &S::object_ids, "Objects to sync; null for the whole library."),
  };
};

template <>
struct Contract<sync::ExecuteSyncResponse> {
  using S = sync::ExecuteSyncResponse;
  static constexpr std::string_view name = "ExecuteSyncResponse";
  static constexpr std::string_view doc = "Outcome of a sync.";
  static constexpr auto members = std::tuple{
      contract::member("runId", &S::run_id), contract::member("completed", &S::completed),
      contract::member("failed", &S::failed), contract::member("totalSelected", &S::total_selected),
      contract::member("durationMs", &S::duration_ms)};
};

}  // namespace qb
