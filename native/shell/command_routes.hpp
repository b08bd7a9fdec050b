#pragma once

// The command table: every command the page may call, in its fixed order, with where it runs,
// how its errors are written, and how its arguments are read and handed to its body.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/command_call.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bodies.hpp"

namespace qb::shell {

// Quick commands answer on the caller's thread before dispatch returns; tasks run on the
// runtime's workers.
enum class Execution { quick, task };
// Plain text errors, `CommandError` (the two run commands) or `FilterError` (the filter queries).
enum class ErrorForm { text, command_error, filter_error };

struct CommandRoute {
  std::string_view name;
  Execution execution;
  ErrorForm errors;
  // Reads the arguments from the call, runs the body and returns the answer. Argument failures
  // are answered as plain text whatever the error form.
  std::function<CommandAnswer(AppState&, const CommandBodies&, const CommandCall&)> run;
};

// The 33 commands in table order.
std::span<const CommandRoute> command_routes();
// Exact, byte-for-byte match; null when no command has that name.
const CommandRoute* find_command_route(std::string_view name);

// A failure text in the command's error form.
CommandAnswer failure_answer(ErrorForm form, const std::string& text);

}  // namespace qb::shell
