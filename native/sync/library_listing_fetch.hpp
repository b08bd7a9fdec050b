#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancellation.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "sync/library_listing.hpp"
#include "sync/service_session.hpp"

namespace qb::sync {

// Fetches the library listing and reads it into the items a refresh fetches, in listing order
// (selection, limit and normalisation of `read_library_listing`). The body is parsed as it
// arrives, so memory follows the kept items and not the size of the answer. Fails cancelled as
// soon as the token is cancelled; otherwise with pipelineError and the HTTP client's text, the
// decoding error text, "invalid_preview_payload", or for an answer that is not a success the text of
// `listing_status_error`: an outage or an expired session must never read as an empty library,
// which the refresh would take for every object removed. A body over `max_bytes` fails with
// "the library listing answer is larger than …" (a listing is parsed as it streams, so its cap
// bounds the time spent more than the memory, and lies well above the 64 MiB of whole answers).
inline constexpr std::size_t kMaxListingBytes = std::size_t{512} << 20;
Outcome<std::vector<LibraryPreviewItem>> fetch_library_listing(
    const ServiceSession& session, const std::optional<std::string>& producer_filter,
    std::optional<std::int64_t> limit, const CancellationToken& token,
    std::size_t max_bytes = kMaxListingBytes);

std::string listing_status_error(int status);

}  // namespace qb::sync
