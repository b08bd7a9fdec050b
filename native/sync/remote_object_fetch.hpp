#pragma once

#include "catalog/index/fetched_object.hpp"
#include "core/cancellation.hpp"
#include "core/result.hpp"
#include "sync/library_listing.hpp"
#include "sync/service_session.hpp"

namespace qb::sync {

// Fetches one object's downloadables and, when the item has an original id, its details, one
// after the other, and builds the object the catalog's writer takes. Fails, for this object
// only, with "{id}: downloadables fetch: {text}" when the request fails or is not answered with
// success (an error answer must not read as an object without files, which would delete its
// files from the catalog) and "{id}: downloadables parse: {text}" when the answer is not JSON.
// A details request that fails, is not answered with success or is not JSON leaves the detail
// out, so the catalog keeps the object's earlier document. `abort` drops the requests.
Result<catalog::FetchedObject> fetch_remote_object(const ServiceSession& session,
                                                   const LibraryPreviewItem& item,
                                                   const CancellationToken& abort);

}  // namespace qb::sync
