#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"

namespace qb::settings {

// Whether the configured sync folder is ready for use, and why not.
struct StartupValidation {
  bool ready = false;
  std::optional<std::string> reason;
};

// Why the sync folder cannot be used; the page shows its own text for each.
enum class StartupValidationReason {
  missing_sync_dir,        // the path is empty or white space only
  sync_dir_missing,        // nothing can be found at the path
  sync_dir_not_directory,  // the path names something other than a folder
  sync_dir_unreadable,     // the folder's listing cannot be opened
  sync_dir_unwritable,     // the catalog's folder `.qb/` cannot be made or written in
  sync_dir_mismatch,       // a usable folder, but not the configured one
};

std::string_view reason_code(StartupValidationReason reason);

inline StartupValidation sync_dir_ready() { return {true, std::nullopt}; }
inline StartupValidation sync_dir_refused(StartupValidationReason reason) {
  return {false, std::string(reason_code(reason))};
}

}  // namespace qb::settings

namespace qb {

template <>
struct Contract<settings::StartupValidation> {
  using S = settings::StartupValidation;
  static constexpr std::string_view name = "StartupValidation";
  static constexpr std::string_view doc = "Whether the configured sync folder is ready, and why not.";
  static constexpr auto members =
      std::tuple{contract::member("ready", &S::ready), contract::member("reason", &S::reason)};
};

}  // namespace qb
