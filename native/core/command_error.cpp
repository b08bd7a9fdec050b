/*
 * Sorts a run's failure text into an error code, keeps the text as the message, and looks up a
 * code's name in its contract description.
 */
#include "core/command_error.hpp"

namespace qb {

CommandError classify_command_error(std::string_view failure) {
  using Code = CommandError::Code;
  // Stays in force when no rule matches, also for an empty text.
  Code code = Code::pipeline_error;
  if (failure.starts_with("credentials_")) {
    code = Code::credentials_missing;
  } else if (failure.starts_with("Login failed:")) {
    code = Code::auth_failed;
  } else if (failure == "cancelled") {
    code = Code::cancelled;
  } else if (failure == "unauthorized_sync_dir") {
    code = Code::unauthorized_sync_dir;
  }
  return {code, std::string(failure)};
}

std::string_view command_error_code(CommandError::Code code) { return contract::name_of(code); }

}  // namespace qb
