#pragma once

#include <optional>
#include <vector>

#include "core/json.hpp"
#include "sync/library_listing.hpp"
#include "sync/service_numbers.hpp"

namespace qb::sync {

// One element of an archive's "extractedFiles": {"path", "size"}; none unless it is an object
// with a text "path".
std::optional<Json> extracted_file_from_json(const Json& element);

// {"files": [...], "status": "available"} for an array (elements without a path left out), else
// {"status": "unavailable"}: the archive's contents are not known.
Json build_archive_contents(const Json* extracted_files);

// The object's downloadable file documents from the service's downloadables answer, in order:
// its archives, or, only when it lists no archive at all, its parts and then its pdfs; malformed
// elements skipped and each download scheme taken once. Members are sorted by name (the catalog
// finds archives by the text `"type":"archive"`). A value that is not an object lists nothing.
std::vector<Json> build_downloadable_entries(const Json& downloadables, const LibraryPreviewItem& item);

}  // namespace qb::sync
