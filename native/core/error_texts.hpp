#pragma once

// Failure texts that are codes: the page and the command errors recognise them by their exact
// text, so each is written here once.

#include <string>
#include <string_view>

namespace qb {

// A sync folder that is not the configured one (or none is configured).
inline constexpr const char kUnauthorizedSyncDir[] = "unauthorized_sync_dir";
// A query before the first refresh created the catalog.
inline constexpr const char kNoCatalog[] = "no_catalog";
// A run the user cancelled.
inline constexpr const char kCancelled[] = "cancelled";
// Every failure to read the stored credentials begins with this.
inline constexpr std::string_view kCredentialsFailurePrefix = "credentials_";
// A failure of our own making rather than of the user's input or the outside world.
inline constexpr std::string_view kInternalErrorPrefix = "internal_error: ";

inline std::string internal_error_text(std::string_view detail) {
  std::string text(kInternalErrorPrefix);
  text.append(detail);
  return text;
}

}  // namespace qb
