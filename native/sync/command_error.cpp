/*
 * Maps error codes to their wire names and back through one contract table, and writes a failed
 * run's reply as JSON.
 */
#include "sync/command_error.hpp"

namespace qb::sync {

std::string_view command_error_code(ErrorCode code) { return contract::name_of(code); }

std::optional<ErrorCode> error_code_named(std::string_view name) {
  for (const auto& value : Contract<ErrorCode>::values) {
    if (value.name == name) return value.value;
  }
  return std::nullopt;
}

std::string command_error_reply(const CommandError& error) { return write_result(error); }

}  // namespace qb::sync
