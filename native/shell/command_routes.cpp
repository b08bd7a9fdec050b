#include "shell/command_routes.hpp"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/command_results.hpp"
#include "shell/command_arguments.hpp"

namespace qb::shell {

CommandAnswer failure_answer(ErrorForm form, const std::string& text) {
  switch (form) {
    case ErrorForm::command_error:
      return CommandAnswer::reject(write_result(classify_command_error(text)));
    case ErrorForm::filter_error:
      return CommandAnswer::reject(write_result(FilterError{FilterError::Kind::database, text}));
    case ErrorForm::text:
      break;
  }
  return CommandAnswer::reject(quote(text));
}

namespace {

template <class T>
CommandAnswer answer_of(const Result<T>& result, ErrorForm form) {
  if (!result) return failure_answer(form, result.error());
  return CommandAnswer::resolve(write_result(*result));
}

CommandAnswer answer_of(const Status& result, ErrorForm form) {
  if (!result) return failure_answer(form, result.error());
  return CommandAnswer::resolve("null");
}

template <class T>
CommandAnswer answer_of(const FilterResult<T>& result, ErrorForm) {
  if (!result) return CommandAnswer::reject(write_result(result.error()));
  return CommandAnswer::resolve(write_result(*result));
}

// Reads the arguments in table order, the first failure ending the call before the body runs,
// then runs the body with them.
template <class R, class... A>
CommandAnswer run_body(const std::function<R(AppState&, A...)>& body, AppState& state,
                       const CommandCall& call, std::string_view command, ErrorForm form,
                       const std::array<std::string_view, sizeof...(A)>& keys) {
  using Values = std::tuple<std::remove_cvref_t<A>...>;
  Values values;
  std::string failure;
  bool read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using T = std::tuple_element_t<I, Values>;
      auto read = ArgumentReader<T>::read(call, keys[I], command);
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
  if (!body) return failure_answer(form, "not_implemented");
  return answer_of(std::apply([&](auto&... args) { return body(state, args...); }, values), form);
}

template <class R, class... A>
CommandRoute route(std::string_view name, Execution execution, ErrorForm form,
                   std::function<R(AppState&, A...)> CommandBodies::*slot,
                   std::array<std::string_view, sizeof...(A)> keys) {
  return {name, execution, form,
          [name, form, slot, keys](AppState& state, const CommandBodies& bodies, const CommandCall& call) {
            return run_body(bodies.*slot, state, call, name, form, keys);
          }};
}

std::vector<CommandRoute> build_routes() {
  using B = CommandBodies;
  constexpr auto quick = Execution::quick;
  constexpr auto task = Execution::task;
  constexpr auto text = ErrorForm::text;
  return {
      route("startup_validate", task, text, &B::startup_validate, {"syncDir"}),
      route("validate_credentials", task, text, &B::validate_credentials, {"request"}),
      route("read_library_index", task, text, &B::read_library_index, {"syncDir"}),
      route("read_synced_files", task, text, &B::read_synced_files, {"syncDir"}),
      route("reconcile_synced_files", task, text, &B::reconcile_synced_files, {"syncDir"}),
      route("read_sync_report", task, text, &B::read_sync_report, {"syncDir"}),
      route("execute_sync", task, ErrorForm::command_error, &B::execute_sync,
            {"syncDir", "request", "onEvent"}),
      route("execute_refresh", task, ErrorForm::command_error, &B::execute_refresh,
            {"syncDir", "request", "onEvent"}),
      route("read_app_config", quick, text, &B::read_app_config, {}),
      route("write_app_config", quick, text, &B::write_app_config, {"config"}),
      route("config_exists", quick, text, &B::config_exists, {}),
      route("has_credentials", quick, text, &B::has_credentials, {}),
      route("store_credentials", quick, text, &B::store_credentials, {"credentials"}),
      route("delete_credentials", quick, text, &B::delete_credentials, {}),
      route("cancel_run", quick, text, &B::cancel_run, {"syncDir", "runId"}),
      route("extract_from_archive", task, text, &B::extract_from_archive, {"syncDir", "request"}),
      route("extract_and_drag", task, text, &B::extract_and_drag, {"syncDir", "request"}),
      route("get_extraction_cache_size", task, text, &B::get_extraction_cache_size, {"syncDir"}),
      route("clear_extraction_cache", task, text, &B::clear_extraction_cache, {"syncDir"}),
      route("filtered_producers", task, ErrorForm::filter_error, &B::filtered_producers,
            {"syncDir", "filter"}),
      route("filtered_tags", task, ErrorForm::filter_error, &B::filtered_tags, {"syncDir", "filter"}),
      route("producer_detail", task, text, &B::producer_detail,
            {"syncDir", "producer", "showHidden", "filter", "syncFilter"}),
      route("library_stats", task, text, &B::library_stats, {"syncDir"}),
      route("search_misses", task, text, &B::search_misses, {"syncDir"}),
      route("set_producer_hidden", task, text, &B::set_producer_hidden, {"syncDir", "producer", "hidden"}),
      route("set_object_hidden", task, text, &B::set_object_hidden, {"syncDir", "objectId", "hidden"}),
      route("open_file", task, text, &B::open_file, {"path"}),
      route("startup_backfill", task, text, &B::startup_backfill, {"syncDir"}),
      route("check_for_update", task, text, &B::check_for_update, {}),
      route("download_update", task, text, &B::download_update, {}),
      route("install_and_restart", task, text, &B::install_and_restart, {}),
      route("get_updater_status", task, text, &B::get_updater_status, {}),
      route("dismiss_update", task, text, &B::dismiss_update, {}),
  };
}

}  // namespace

std::span<const CommandRoute> command_routes() {
  static const std::vector<CommandRoute> routes = build_routes();
  return routes;
}

const CommandRoute* find_command_route(std::string_view name) {
  for (const auto& route : command_routes()) {
    if (route.name == name) return &route;
  }
  return nullptr;
}

}  // namespace qb::shell
