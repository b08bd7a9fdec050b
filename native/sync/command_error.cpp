#include "sync/command_error.hpp"

#include "core/error_texts.hpp"

namespace qb::sync {

CommandError classify_command_error(std::string_view failure) {
  using Code = CommandError::Code;
  Code code = Code::pipeline_error;
  if (failure.starts_with(kCredentialsFailurePrefix)) {
    code = Code::credentials_missing;
  } else if (failure.starts_with("Login failed:")) {
    code = Code::auth_failed;
  } else if (failure == kCancelled) {
    code = Code::cancelled;
  } else if (failure == kUnauthorizedSyncDir) {
    code = Code::unauthorized_sync_dir;
  }
  return {code, std::string(failure)};
}

std::string_view command_error_code(CommandError::Code code) { return contract::name_of(code); }

std::string command_error_reply(const CommandError& error) { return write_result(error); }

}  // namespace qb::sync
