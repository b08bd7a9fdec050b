#pragma once

// JSON forms of command results and errors: compact, keys in declared order, every key written
// (null for a missing value), stored documents re-printed with sorted keys. Writing never fails,
// also not on invalid UTF-8 inside a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_types.hpp"
#include "core/json.hpp"

namespace qb {

// Turns a run's failure text into its error: the first matching rule decides, bytes compared.
CommandError classify_command_error(std::string_view failure);
std::string_view command_error_code(CommandError::Code code);

OrderedJson to_result_json(bool value);
OrderedJson to_result_json(std::int64_t value);
OrderedJson to_result_json(const std::string& value);
OrderedJson to_result_json(const Json& document);
OrderedJson to_result_json(const FilteredProducerSummary& value);
OrderedJson to_result_json(const FilteredTagEntry& value);
OrderedJson to_result_json(const ProducerDetailFile& value);
OrderedJson to_result_json(const ProducerDetailObject& value);
OrderedJson to_result_json(const LibraryStats& value);
OrderedJson to_result_json(const SearchMiss& value);
OrderedJson to_result_json(const SyncedFileRecord& value);
OrderedJson to_result_json(const SyncReportSummary& value);
OrderedJson to_result_json(const ExecuteSyncResponse& value);
OrderedJson to_result_json(const ExecuteRefreshResponse& value);
OrderedJson to_result_json(const AppConfig& value);
OrderedJson to_result_json(const StartupValidation& value);
OrderedJson to_result_json(const UpdaterStatus& value);
OrderedJson to_result_json(const CommandError& value);
OrderedJson to_result_json(const FilterError& value);
OrderedJson to_result_json(TelemetryConsent value);

template <class T>
OrderedJson to_result_json(const std::optional<T>& value) {
  return value ? to_result_json(*value) : OrderedJson(nullptr);
}

template <class T>
OrderedJson to_result_json(const std::vector<T>& values) {
  OrderedJson out = OrderedJson::array();
  for (const auto& value : values) out.push_back(to_result_json(value));
  return out;
}

// The compact JSON text of a result or error value.
template <class T>
std::string write_result(const T& value) {
  return to_compact(to_result_json(value));
}

}  // namespace qb
