#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"

namespace qb::sync {

// Error of the two run commands.
struct CommandError {
  enum class Code { credentials_missing, auth_failed, cancelled, unauthorized_sync_dir, pipeline_error };
  Code code = Code::pipeline_error;
  std::string message;
};

// Turns a run's failure text into its error: the first matching rule decides, bytes compared.
CommandError classify_command_error(std::string_view failure);
std::string_view command_error_code(CommandError::Code code);
// The reply of a run command that failed: the error's JSON value.
std::string command_error_reply(const CommandError& error);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<sync::CommandError::Code> {
  using Code = sync::CommandError::Code;
  static constexpr std::string_view name = "CommandErrorCode";
  static constexpr std::string_view doc = "What kind of failure ended a run.";
  static constexpr std::array values{
      contract::value("credentialsMissing", Code::credentials_missing),
      contract::value("authFailed", Code::auth_failed),
      contract::value("cancelled", Code::cancelled),
      contract::value("unauthorizedSyncDir", Code::unauthorized_sync_dir),
      contract::value("pipelineError", Code::pipeline_error),
  };
};

template <>
struct Contract<sync::CommandError> {
  using S = sync::CommandError;
  static constexpr std::string_view name = "CommandError";
  static constexpr std::string_view doc = "Error of the two run commands.";
  static constexpr auto members =
      std::tuple{contract::member("code", &S::code),
                 contract::member("message", &S::message, "The failure text in full.")};
};

}  // namespace qb
