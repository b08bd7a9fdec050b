#pragma once

#include <string_view>
#include <vector>

#include "catalog/store/downloadable_entry.hpp"
#include "core/result.hpp"
#include "sync/library_listing.hpp"

namespace qb::sync {

// The object's downloadable file documents from the text of the service's downloadables answer,
// in order: its archives, or, only when it lists no archive at all, its parts and then its pdfs;
// malformed elements skipped and each download scheme taken once. A value that is not an object
// lists nothing. An archive's "extractedFiles" become its contents: {"files": [{"path", "size"}…],
// "status": "available"} for a list (elements without a text "path" left out), else
// {"status": "unavailable"}. Each document is written straight to its stored text (members sorted
// by name: the catalog finds archives by the text `"type":"archive"`), so an object's entries cost
// about their text. Fails with the parser's message when the answer is not JSON.
Result<std::vector<catalog::DownloadableEntry>> read_downloadable_entries(std::string_view answer,
                                                                          const LibraryPreviewItem& item);

}  // namespace qb::sync
