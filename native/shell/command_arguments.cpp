/*
 * Words argument failures and looks up arguments by key, for the typed readers, which check for a
 * repeated key before they look up the value.
 */
#include "shell/command_arguments.hpp"

namespace qb::shell {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  // For key `id` and command `open` the whole text reads: invalid args `id` for command `open`:
  // command open missing required key id.
  std::string cause = "command ";
  cause.append(command).append(" missing required key ").append(key);
  return invalid_args_text(key, command, cause);
}

const Json* find_argument(const CommandCall& call, std::string_view key) {
  // Arguments that are no object look the same as a missing key.
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

std::optional<std::string> repeated_key_text(const CommandCall& call, std::string_view key,
                                             std::string_view command) {
  const auto found = call.repeated_keys.find(std::string(key));
  if (found == call.repeated_keys.end()) return std::nullopt;
  return invalid_args_text(key, command, json_reader::duplicate_field(found->second));
}

}  // namespace qb::shell
