#pragma once

#include <functional>
#include <memory>
#include <string>

#include "catalog/embedding/embedding_service.hpp"
#include "core/command_types.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "sync/run_frame.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

// What a refresh needs of the app besides its run frame.
struct RefreshServices {
  catalog::EmbeddingService& embedding;
  // Reads the stored credentials; its error texts ("credentials_…") become the run's error.
  std::function<Result<StoredCredentials>()> read_credentials;
  std::string service_origin{kBuiltInServiceOrigin};
  // Where the back-fill of archive contents runs after a completed refresh; none starts it not.
  // The back-fill may outlive the run, so it shares the change layer.
  Runtime* runtime = nullptr;
  std::shared_ptr<const catalog::ReactiveLayer> listing_layer = nullptr;
};

// `execute_refresh`: signs in, fetches the library listing, fetches every listed object (six at
// a time) and writes each into the catalog as it arrives, then closes the index (meta row,
// removal of unlisted objects, summaries, tag statistics, report). Sends the run's events in
// order and answers {runId, totalObjects, totalDownloadables}; errors are the failing step's
// text ("cancelled" when the run was cancelled). Objects are removed only when the listing is
// the whole library: a producer filter or an item limit removes nothing.
Result<ExecuteRefreshResponse> execute_refresh(RunContext& context, RefreshServices& services,
                                               const ExecuteRefreshRequest& request);

}  // namespace qb::sync
