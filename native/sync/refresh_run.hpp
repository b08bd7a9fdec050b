#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "catalog/embedding/embedding_service.hpp"
#include "core/contract.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "core/stored_credentials.hpp"
#include "sync/run_frame.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

struct ExecuteRefreshRequest {
  std::int64_t request_timeout_ms = 0;
  std::optional<std::string> producer_filter;
  std::optional<std::int64_t> max_items;
};

struct ExecuteRefreshResponse {
  std::string run_id;
  std::int64_t total_objects = 0;
  std::int64_t total_downloadables = 0;
};

// What a refresh needs of the app besides its run frame.
struct RefreshServices {
  catalog::EmbeddingService& embedding;
  // Reads the stored credentials; its failures end the run as credentialsMissing, with their text.
  std::function<Result<StoredCredentials>()> read_credentials;
  std::string service_origin{kBuiltInServiceOrigin};
  // Where the back-fill of archive contents runs after a completed refresh (the app's, outliving
  // the run), and the change layer it shares, since it may outlive the run; without a layer no
  // back-fill starts.
  Runtime& runtime;
  std::shared_ptr<const catalog::ReactiveLayer> listing_layer = nullptr;
};

// `execute_refresh`: signs in, fetches the library listing, fetches every listed object (six at
// a time) and writes each into the catalog as it arrives, then closes the index (meta row,
// removal of unlisted objects, summaries, tag statistics, report). Sends the run's events in
// order and answers the run's id and totals; fails with the failing step's code and text (cancelled when the
// run was cancelled). Objects are removed only when the listing is the whole library: a producer filter or an
// item limit removes nothing.
Outcome<ExecuteRefreshResponse> execute_refresh(RunContext& context, RefreshServices& services,
                                                const ExecuteRefreshRequest& request);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::ExecuteRefreshRequest> {
  using S = sync::ExecuteRefreshRequest;
  static constexpr std::string_view name = "ExecuteRefreshRequest";
  static constexpr std::string_view doc = "A refresh of the catalog from the service.";
  static constexpr auto members = std::tuple{contract::member("requestTimeoutMs", &S::request_timeout_ms),
                                             contract::member("producerFilter", &S::producer_filter),
                                             contract::member("maxItems", &S::max_items)};
};

template <>
struct Contract<sync::ExecuteRefreshResponse> {
  using S = sync::ExecuteRefreshResponse;
  static constexpr std::string_view name = "ExecuteRefreshResponse";
  static constexpr std::string_view doc = "Outcome of a refresh.";
  static constexpr auto members =
      std::tuple{contract::member("runId", &S::run_id), contract::member("totalObjects", &S::total_objects),
                 contract::member("totalDownloadables", &S::total_downloadables)};
};

}  // namespace qb
