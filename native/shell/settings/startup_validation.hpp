#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::settings {

// Why the sync folder cannot be used; the page shows its own text for each.
enum class StartupValidationReason {
  missing_sync_dir,        // the path is empty or white space only
  sync_dir_missing,        // nothing can be found at the path
  sync_dir_not_directory,  // the path names something other than a folder
  sync_dir_unreadable,     // the folder's listing cannot be opened
  sync_dir_mismatch,       // a usable folder, but not the configured one
};

// Whether the sync folder is ready for use, and why not. `reason` is set exactly when not ready.
struct StartupValidation {
  bool ready = false;
  std::optional<StartupValidationReason> reason;

  static StartupValidation ok() { return {true, std::nullopt}; }
  static StartupValidation refused(StartupValidationReason why) { return {false, why}; }
  friend bool operator==(const StartupValidation&, const StartupValidation&) = default;
};

std::string_view reason_code(StartupValidationReason reason);

// Compact JSON, "ready" then "reason": {"ready":false,"reason":"sync_dir_missing"}.
std::string to_json(const StartupValidation& validation);

}  // namespace qb::settings
