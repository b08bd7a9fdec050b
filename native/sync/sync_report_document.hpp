#pragma once

// The report a sync or a refresh leaves among the catalog's stored documents: the key it is
// stored under and the names of its members, for its writers and for the reader of its time.
// A sync writes every member (the duration only once it is known); a refresh writes the time and
// the status alone.

#include <string_view>

namespace qb::sync::sync_report_document {

inline constexpr std::string_view kKey = "sync_report";

inline constexpr char kCompleted[] = "completed";
inline constexpr char kDurationMs[] = "durationMs";
inline constexpr char kFailed[] = "failed";
inline constexpr char kGeneratedAt[] = "generatedAt";
inline constexpr char kStatus[] = "status";
inline constexpr char kTotalSelected[] = "totalSelected";

}  // namespace qb::sync::sync_report_document
