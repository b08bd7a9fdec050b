#pragma once

// Failure texts that are codes on the wire: the page recognises them by their exact text, so each
// is written here once. Inside the back end a failure's kind travels as its `ErrorCode`
// (failure.hpp), never read back out of these texts.

#include <string>
#include <string_view>

namespace qb {

// A sync folder that is not the configured one (or none is configured).
inline constexpr const char kUnauthorizedSyncDir[] = "unauthorized_sync_dir";
// A query before the first refresh created the catalog.
inline constexpr const char kNoCatalog[] = "no_catalog";
// A run the user cancelled.
inline constexpr const char kCancelled[] = "cancelled";
// A failure of our own making rather than of the user's input or the outside world.
inline constexpr std::string_view kInternalErrorPrefix = "internal_error: ";

inline std::string internal_error_text(std::string_view detail) {
  std::string text(kInternalErrorPrefix);
  text.append(detail);
  return text;
}

}  // namespace qb
