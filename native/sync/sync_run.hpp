#pragma once

#include <functional>
#include <string>

#include "core/command_types.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "sync/run_frame.hpp"
#include "sync/service_endpoints.hpp"

namespace qb::sync {

// What a sync needs of the app besides its run frame.
struct SyncServices {
  // Reads the stored credentials; its error texts ("credentials_…") become the run's error.
  std::function<Result<StoredCredentials>()> read_credentials;
  std::string service_origin{kBuiltInServiceOrigin};
  // Where the listings of downloaded archives run (the app's, outliving the run), and the change
  // layer they share, since they may outlive the run.
  Runtime& runtime;
  std::shared_ptr<const catalog::ReactiveLayer> listing_layer;
};

// `execute_sync`: signs in, plans the downloads from the catalog, downloads them with bounded
// slots, records every file that is on disk, lists each downloaded archive in the background and
// keeps the sync report. Sends the run's events in order and answers {runId, completed, failed,
// totalSelected, durationMs}; errors are the failing step's text ("cancelled" when the run was
// cancelled, after the files already downloaded have been recorded).
Result<ExecuteSyncResponse> execute_sync(RunContext& context, SyncServices& services,
                                         const ExecuteSyncRequest& request);

}  // namespace qb::sync
