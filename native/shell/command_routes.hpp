#pragma once

// The command table: every command the page may call, in its fixed order, with where it runs,
// how its errors are written, the names of its arguments in reading order and its body.

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/command_call.hpp"
#include "core/contract.hpp"
#include "shell/app_state.hpp"
#include "shell/command_arguments.hpp"
#include "shell/command_bodies.hpp"
#include "shell/command_descriptions.hpp"
#include "shell/filter_error.hpp"
#include "sync/command_error.hpp"
#include "sync/runtime_event.hpp"

namespace qb::shell {

// Quick commands answer on the caller's thread before dispatch returns; tasks (the library
// queries and other short work) run on the runtime's workers, which are as many as the cores.
// Long runs (syncs, refreshes, sign-ins, extractions, drags, disk walks, update downloads) wait
// on the network, the disk or the user for seconds to hours: each takes a thread of the blocking
// pool, so however many are in flight the workers stay free for the queries and previews.
enum class Execution { quick, task, long_run };
// Plain text errors, `CommandError` (the two run commands), `FilterError` (the filter queries),
// or none: the answer itself always says what is wrong, so the page gets it unwrapped.
enum class ErrorForm { text, command_error, filter_error, none };

struct CommandRoute {
  std::string_view name;
  Execution execution;
  ErrorForm errors;
  // The command as the page's typed client sees it; its arguments are the ones `run` reads.
  CommandDescription description;
  // Adds the named types of the arguments, the result and the error.
  std::function<void(TypeRegistry&)> describe_types;
  // Reads the arguments from the call, runs the body and returns the answer. Argument failures
  // are answered as plain text whatever the error form.
  std::function<CommandAnswer(AppState&, const CommandCall&)> run;
};

// The application's commands in table order.
const std::vector<CommandRoute>& command_routes();
// Exact, byte-for-byte match; null when no command has that name.
const CommandRoute* find_command_route(std::span<const CommandRoute> routes, std::string_view name);

// A failure in the command's error form: its code and text in a `CommandError`, its text alone in
// the others.
CommandAnswer failure_answer(ErrorForm form, const Failure& failure);
// A failure text, of no kind the page acts on (pipelineError in a `CommandError`).
CommandAnswer failure_answer(ErrorForm form, const std::string& text);

namespace routing {

template <class T>
inline constexpr bool is_filter_result = false;
template <class T>
inline constexpr bool is_filter_result<FilterResult<T>> = true;

template <class T>
TypeExpr argument_type() {
  if constexpr (std::is_same_v<T, RunChannel>) {
    return channel_of(std::string(Contract<sync::RuntimeEvent>::name));
  } else {
    return type_of<T>();
  }
}

template <class T>
void describe_argument(TypeRegistry& registry) {
  if constexpr (std::is_same_v<T, RunChannel>) {
    describe_into<sync::RuntimeEvent>(registry);
  } else {
    describe_into<T>(registry);
  }
}

// The value a body's result carries: Status carries nothing.
template <class R>
using ResultValue = typename R::value_type;

template <class R>
TypeExpr result_type() {
  if constexpr (std::is_void_v<ResultValue<R>>) {
    return null_type();
  } else {
    return type_of<ResultValue<R>>();
  }
}

template <class R>
CommandAnswer answer_of(const R& result, ErrorForm form) {
  if constexpr (is_filter_result<R>) {
    if (!result) return CommandAnswer::reject(write_result(result.error()));
    return CommandAnswer::resolve(write_result(*result));
  } else if constexpr (std::is_void_v<ResultValue<R>>) {
    if (!result) return failure_answer(form, result.error());
    return CommandAnswer::resolve("null");
  } else {
    if (!result) return failure_answer(form, result.error());
    return CommandAnswer::resolve(write_result(*result));
  }
}

// Reads the arguments in table order, the first failure ending the call before the body runs,
// then runs the body with them.
template <class R, class... A>
CommandAnswer run_body(const std::function<R(AppState&, A...)>& body, AppState& state,
                       const CommandCall& call, const CommandDescription& command, ErrorForm form) {
  using Values = std::tuple<std::remove_cvref_t<A>...>;
  Values values;
  std::string failure;
  bool read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using T = std::tuple_element_t<I, Values>;
      auto read = ArgumentReader<T>::read(call, command.args[I].name, command.name);
      if (!read) {
        failure = std::move(read.error());
        return false;
      }
      std::get<I>(values) = std::move(*read);
      return true;
    }() && ...);
  }
  (std::index_sequence_for<A...>{});
  if (!read_all) return CommandAnswer::reject(quote(failure));
  return answer_of(std::apply([&](auto&... args) { return body(state, args...); }, values), form);
}

template <class R, class... A>
CommandRoute make_route(std::string_view name, Execution execution, ErrorForm errors,
                        std::initializer_list<std::string_view> arguments,
                        std::function<R(AppState&, A...)> body, std::string_view doc) {
  if (arguments.size() != sizeof...(A)) {
    throw std::logic_error("command " + std::string(name) + " names " + std::to_string(arguments.size()) +
                           " arguments, its body takes " + std::to_string(sizeof...(A)));
  }
  if ((errors == ErrorForm::filter_error) != is_filter_result<R>) {
    throw std::logic_error("command " + std::string(name) + ": only a FilterResult has FilterError errors");
  }
  CommandDescription description;
  description.name = name;
  description.doc = doc;
  const std::vector<TypeExpr> types{argument_type<std::remove_cvref_t<A>>()...};
  std::size_t i = 0;
  for (std::string_view argument : arguments) {
    description.args.push_back(field(std::string(argument), types[i++]));
  }
  description.result = result_type<R>();
  description.can_fail = errors != ErrorForm::none;
  switch (errors) {
    case ErrorForm::text:
      description.error = text_type();
      break;
    case ErrorForm::command_error:
      description.error = type_of<sync::CommandError>();
      break;
    case ErrorForm::filter_error:
      description.error = type_of<FilterError>();
      break;
    case ErrorForm::none:
      description.error = null_type();
      break;
  }
  auto describe_types = [errors](TypeRegistry& registry) {
    (describe_argument<std::remove_cvref_t<A>>(registry), ...);
    if constexpr (!std::is_void_v<ResultValue<R>>) describe_into<ResultValue<R>>(registry);
    if (errors == ErrorForm::command_error) describe_into<sync::CommandError>(registry);
    if (errors == ErrorForm::filter_error) describe_into<FilterError>(registry);
  };
  auto run = [body = std::move(body), errors, command = description](AppState& state,
                                                                     const CommandCall& call) {
    return run_body(body, state, call, command, errors);
  };
  return {name, execution, errors, std::move(description), std::move(describe_types), std::move(run)};
}

}  // namespace routing

// One line of a command table. `body` is the command's body (any callable taking `AppState&` and
// the arguments named in `arguments`, in that order); `doc` is its comment in the page's client.
template <class F>
CommandRoute route(std::string_view name, Execution execution, ErrorForm errors,
                   std::initializer_list<std::string_view> arguments, F body, std::string_view doc = {}) {
  return routing::make_route(name, execution, errors, arguments, std::function(std::move(body)), doc);
}

}  // namespace qb::shell
