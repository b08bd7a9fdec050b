#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"
#include "core/failure.hpp"

namespace qb::sync {

// Error of the two run commands: the run's failure as it happened, its code and its text.
using CommandError = Failure;

std::string_view command_error_code(ErrorCode code);
// The code written under `name`; none for a name no code has.
std::optional<ErrorCode> error_code_named(std::string_view name);
// The reply of a run command that failed: the error's JSON value.
std::string command_error_reply(const CommandError& error);

}  // namespace qb::sync

namespace qb {

template <>
struct Contract<ErrorCode> {
  using Code = ErrorCode;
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
struct Contract<Failure> {
  using S = Failure;
  static constexpr std::string_view name = "CommandError";
  static constexpr std::string_view doc = "Error of the two run commands.";
  static constexpr auto members =
      std::tuple{contract::member("code", &S::code),
                 contract::member("message", &S::message, "The failure text in full.")};
};

}  // namespace qb
