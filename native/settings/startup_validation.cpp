/*
 * Maps each refusal reason to the fixed text that sync_dir_refused stores in the validation
 * result.
 */
#include "settings/startup_validation.hpp"

namespace qb::settings {

std::string_view reason_code(StartupValidationReason reason) {
  switch (reason) {
    case StartupValidationReason::missing_sync_dir:
      return "missing_sync_dir";
    case StartupValidationReason::sync_dir_missing:
      return "sync_dir_missing";
    case StartupValidationReason::sync_dir_not_directory:
      return "sync_dir_not_directory";
    case StartupValidationReason::sync_dir_unreadable:
      return "sync_dir_unreadable";
    case StartupValidationReason::sync_dir_unwritable:
      return "sync_dir_unwritable";
    case StartupValidationReason::sync_dir_mismatch:
      return "sync_dir_mismatch";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new reason is left unhandled.
  return "sync_dir_mismatch";
}

}  // namespace qb::settings
