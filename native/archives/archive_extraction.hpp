#pragma once

// The two ways the page asks for an archive entry: a preview (only the newest request is waited
// for) and a drag-out (always waited for, never cancelled).

#include <filesystem>
#include <string>

#include "archives/extract_request.hpp"
#include "archives/preview_extraction_state.hpp"
#include "core/failure.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace qb::archives {

// Extracts the request's entry for a preview and answers its cache path below `sync_dir` as
// the page gave it. `sync_folder` is the same folder, canonical and authorised. Cancels the
// preview extraction before it; fails cancelled when a newer one cancels this one first (its
// extraction still runs to its end).
Outcome<std::string> extract_for_preview(PreviewExtractionState& state, Runtime& runtime,
                                         const std::string& sync_dir,
                                         const std::filesystem::path& sync_folder,
                                         const ExtractRequest& request);

// Extracts the request's entry for a drag-out and answers the file's canonical path.
Result<std::string> extract_for_drag(Runtime& runtime, const std::filesystem::path& sync_folder,
                                     const ExtractRequest& request);

}  // namespace qb::archives
