/*
 * Turns JSON argument values into typed structures and enumerations. A structure reader keeps a
 * table that pairs a JSON key with a member pointer and the reader of its value, and `read_struct`
 * works through that table. An enumeration reader finds the text in a list of names and uses the
 * index in a parallel list of values. The `read_arg_value` specializations forward to these
 * readers, so generic code can choose one by C++ type. Failures come back as the error of the
 * `Result`.
 */
#include "core/command_args.hpp"

#include <array>
#include <string_view>

#include "core/json_reader.hpp"

namespace qb {
namespace {

using namespace json_reader;

// Forwards to the public reader defined further down; the `AppConfig` table takes this function's
// address.
Result<TelemetryConsent> read_consent(const Json& value) { return read_telemetry_consent(value); }

}  // namespace

Result<FilterRequest> read_filter_request(const Json& value) {
  using S = FilterRequest;
  // Built on the first call and shared by later ones. The size is written out, so a new field also
  // means raising the 4; more entries than that do not compile. `sort` and `showHidden` use the
  // plain readers although their members are `std::optional`: the field helper does the wrapping.
  static const std::array<Field<S>, 4> fields{
      required_field("search", &S::search, &read_text),
      required_field("tags", &S::tags, &read_text_list),
      optional_field("sort", &S::sort, &read_text),
      optional_field("showHidden", &S::show_hidden, &read_boolean),
  };
  return read_struct<S>(value, "FilterRequest", fields);
}

Result<StoredCredentials> read_stored_credentials_arg(const Json& value) {
  using S = StoredCredentials;
  static const std::array<Field<S>, 2> fields{
      required_field("email", &S::email, &read_text),
      required_field("password", &S::password, &read_text),
  };
  return read_struct<S>(value, "StoredCredentials", fields);
}

Result<ValidateCredentialsRequest> read_validate_credentials_request(const Json& value) {
  using S = ValidateCredentialsRequest;
  // The timeout is taken as a plain integer, and no range is applied in this table.
  static const std::array<Field<S>, 3> fields{
      required_field("email", &S::email, &read_text),
      required_field("password", &S::password, &read_text),
      required_field("requestTimeoutMs", &S::request_timeout_ms, &read_integer),
  };
  return read_struct<S>(value, "ValidateCredentialsRequest", fields);
}

Result<ExecuteSyncRequest> read_execute_sync_request(const Json& value) {
  using S = ExecuteSyncRequest;
  // The four numbers are required and only `objectIds` is optional. Limits on concurrency, retries
  // or times are not applied here, so the code that uses the request gets the numbers as read.
  static const std::array<Field<S>, 5> fields{
      required_field("concurrency", &S::concurrency, &read_integer),
      required_field("retries", &S::retries, &read_integer),
      required_field("requestTimeoutMs", &S::request_timeout_ms, &read_integer),
      required_field("archiveJitterMs", &S::archive_jitter_ms, &read_integer),
      optional_field("objectIds", &S::object_ids, &read_text_list),
  };
  return read_struct<S>(value, "ExecuteSyncRequest", fields);
}

Result<ExecuteRefreshRequest> read_execute_refresh_request(const Json& value) {
  using S = ExecuteRefreshRequest;
  // Only the timeout is required; the two optional members let the caller tell a value that was
  // left out from an empty text or a zero.
  static const std::array<Field<S>, 3> fields{
      required_field("requestTimeoutMs", &S::request_timeout_ms, &read_integer),
      optional_field("producerFilter", &S::producer_filter, &read_text),
      optional_field("maxItems", &S::max_items, &read_integer),
  };
  return read_struct<S>(value, "ExecuteRefreshRequest", fields);
}

Result<ExtractRequest> read_extract_request(const Json& value) {
  using S = ExtractRequest;
  // All five texts are required. The paths are only read as text: this function opens no file.
  static const std::array<Field<S>, 5> fields{
      required_field("archivePath", &S::archive_path, &read_text),
      required_field("entryPath", &S::entry_path, &read_text),
      required_field("producer", &S::producer, &read_text),
      required_field("objectName", &S::object_name, &read_text),
      required_field("archiveFilename", &S::archive_filename, &read_text),
  };
  return read_struct<S>(value, "ExtractRequest", fields);
}

Result<AppConfig> read_app_config_arg(const Json& value) {
  using S = AppConfig;
  // `credentials` goes through `read_any`, so this table does not hold it to the shape of
  // `StoredCredentials`. `telemetryConsent` goes through the enumeration reader, which knows just
  // "granted" and "denied". `write_json` for `AppConfig` uses the same nine keys, so a key renamed
  // here must be renamed there too.
  static const std::array<Field<S>, 9> fields{
      required_field("version", &S::version, &read_integer),
      optional_field("credentials", &S::credentials, &read_any),
      required_field("syncDir", &S::sync_dir, &read_text),
      required_field("concurrency", &S::concurrency, &read_integer),
      required_field("retries", &S::retries, &read_integer),
      required_field("requestTimeoutMs", &S::request_timeout_ms, &read_integer),
      required_field("archiveJitterMs", &S::archive_jitter_ms, &read_integer),
      optional_field("telemetryConsent", &S::telemetry_consent, &read_consent),
      required_field("clearCacheOnExit", &S::clear_cache_on_exit, &read_boolean),
  };
  return read_struct<S>(value, "AppConfig", fields);
}

Result<SyncFilter> read_sync_filter(const Json& value) {
  // The two arrays are matched by position: "synced" is found at index 1, and `values[1]` is
  // `SyncFilter::synced`. Reordering or extending one without the other would return the wrong
  // filter.
  static constexpr std::array<std::string_view, 3> names{"all", "synced", "unsynced"};
  static constexpr std::array<SyncFilter, 3> values{SyncFilter::all, SyncFilter::synced,
                                                    SyncFilter::unsynced};
  auto index = read_variant(value, names);
  // Leaves before `values` is indexed, so an unknown text never reaches the array; the reader's
  // error is passed on unchanged.
  if (!index) return fail(std::move(index.error()));
  return values[*index];
}

Result<TelemetryConsent> read_telemetry_consent(const Json& value) {
  // Paired by position like the filter names above: "denied" is index 1 in both arrays.
  static constexpr std::array<std::string_view, 2> names{"granted", "denied"};
  static constexpr std::array<TelemetryConsent, 2> values{TelemetryConsent::granted,
                                                          TelemetryConsent::denied};
  auto index = read_variant(value, names);
  if (!index) return fail(std::move(index.error()));
  return values[*index];
}

// The header only declares the general template, so a type without a specialization compiles at
// the call and then fails to link. A new argument type needs both a declaration there and a
// definition here.
template <>
Result<std::string> read_arg_value<std::string>(const Json& value) {
  return read_text(value);
}
template <>
Result<std::int64_t> read_arg_value<std::int64_t>(const Json& value) {
  return read_integer(value);
}
template <>
Result<bool> read_arg_value<bool>(const Json& value) {
  return read_boolean(value);
}
// The optional result can keep "no value" apart from false, which the plain `bool` reader cannot.
template <>
Result<std::optional<bool>> read_arg_value<std::optional<bool>>(const Json& value) {
  return read_optional(value, &read_boolean);
}
template <>
Result<FilterRequest> read_arg_value<FilterRequest>(const Json& value) {
  return read_filter_request(value);
}
template <>
Result<StoredCredentials> read_arg_value<StoredCredentials>(const Json& value) {
  return read_stored_credentials_arg(value);
}
template <>
Result<ValidateCredentialsRequest> read_arg_value<ValidateCredentialsRequest>(const Json& value) {
  return read_validate_credentials_request(value);
}
template <>
Result<ExecuteSyncRequest> read_arg_value<ExecuteSyncRequest>(const Json& value) {
  return read_execute_sync_request(value);
}
template <>
Result<ExecuteRefreshRequest> read_arg_value<ExecuteRefreshRequest>(const Json& value) {
  return read_execute_refresh_request(value);
}
template <>
Result<ExtractRequest> read_arg_value<ExtractRequest>(const Json& value) {
  return read_extract_request(value);
}
template <>
Result<AppConfig> read_arg_value<AppConfig>(const Json& value) {
  return read_app_config_arg(value);
}
template <>
Result<SyncFilter> read_arg_value<SyncFilter>(const Json& value) {
  return read_sync_filter(value);
}

}  // namespace qb
