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

// Each appends the value's JSON text to `out`.
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::int64_t value);
void write_json(std::string& out, const std::string& value);
void write_json(std::string& out, const Json& document);
void write_json(std::string& out, TelemetryConsent value);
void write_json(std::string& out, const FilteredProducerSummary& value);
void write_json(std::string& out, const FilteredTagEntry& value);
void write_json(std::string& out, const ProducerDetailFile& value);
void write_json(std::string& out, const ProducerDetailObject& value);
void write_json(std::string& out, const LibraryStats& value);
void write_json(std::string& out, const SearchMiss& value);
void write_json(std::string& out, const SyncedFileRecord& value);
void write_json(std::string& out, const SyncReportSummary& value);
void write_json(std::string& out, const ExecuteSyncResponse& value);
void write_json(std::string& out, const ExecuteRefreshResponse& value);
void write_json(std::string& out, const AppConfig& value);
void write_json(std::string& out, const StartupValidation& value);
void write_json(std::string& out, const UpdaterStatus& value);
void write_json(std::string& out, const CommandError& value);
void write_json(std::string& out, const FilterError& value);

template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out += "null";
  }
}

template <class T>
void write_json(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    write_json(out, values[i]);
  }
  out += ']';
}

// The compact JSON text of a result or error value.
template <class T>
std::string write_result(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

}  // namespace qb
