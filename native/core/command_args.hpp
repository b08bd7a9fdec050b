#pragma once

// Readers of the typed command arguments: the plain kinds, the structures and the enumerations
// that commands take, each from the JSON value the page sent under the argument's key.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_types.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb {

Result<FilterRequest> read_filter_request(const Json& value);
Result<StoredCredentials> read_stored_credentials_arg(const Json& value);
Result<ValidateCredentialsRequest> read_validate_credentials_request(const Json& value);
Result<ExecuteSyncRequest> read_execute_sync_request(const Json& value);
Result<ExecuteRefreshRequest> read_execute_refresh_request(const Json& value);
Result<ExtractRequest> read_extract_request(const Json& value);
Result<AppConfig> read_app_config_arg(const Json& value);
Result<SyncFilter> read_sync_filter(const Json& value);
Result<TelemetryConsent> read_telemetry_consent(const Json& value);

// The reader of an argument type, for code that reads arguments generically.
template <class T>
Result<T> read_arg_value(const Json& value);

template <>
Result<std::string> read_arg_value<std::string>(const Json& value);
template <>
Result<std::int64_t> read_arg_value<std::int64_t>(const Json& value);
template <>
Result<bool> read_arg_value<bool>(const Json& value);
template <>
Result<std::optional<bool>> read_arg_value<std::optional<bool>>(const Json& value);
template <>
Result<FilterRequest> read_arg_value<FilterRequest>(const Json& value);
template <>
Result<StoredCredentials> read_arg_value<StoredCredentials>(const Json& value);
template <>
Result<ValidateCredentialsRequest> read_arg_value<ValidateCredentialsRequest>(const Json& value);
template <>
Result<ExecuteSyncRequest> read_arg_value<ExecuteSyncRequest>(const Json& value);
template <>
Result<ExecuteRefreshRequest> read_arg_value<ExecuteRefreshRequest>(const Json& value);
template <>
Result<ExtractRequest> read_arg_value<ExtractRequest>(const Json& value);
template <>
Result<AppConfig> read_arg_value<AppConfig>(const Json& value);
template <>
Result<SyncFilter> read_arg_value<SyncFilter>(const Json& value);

}  // namespace qb
