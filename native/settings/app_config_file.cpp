#include "settings/app_config_file.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "core/json.hpp"
#include "settings/config_path.hpp"
#include "settings/config_text.hpp"
#include "settings/private_file.hpp"

namespace qb::settings {
namespace {

constexpr std::int64_t kConfigVersion = 1;

// Defaults a stored value falls back to when it is missing, of another kind or out of range.
constexpr std::int64_t kDefaultConcurrency = 6;
constexpr std::int64_t kMaxConcurrency = 23;
constexpr std::int64_t kDefaultRetries = 3;
constexpr std::int64_t kMaxRetries = 10;
constexpr std::int64_t kDefaultRequestTimeoutMs = 25000;
constexpr std::int64_t kDefaultArchiveJitterMs = 0;

// An integer is a number written without fraction or exponent that fits 64 signed bits; the
// parser keeps 1.0 and 1e0 as floating point, and large non-negative numbers as unsigned.
std::optional<std::int64_t> as_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::int64_t integer_in_range(const Json& object, const char* key, std::int64_t min, std::int64_t max,
                              std::int64_t fallback) {
  const Json* value = member(object, key);
  if (value == nullptr) return fallback;
  auto number = as_int64(*value);
  if (!number || *number < min || *number > max) return fallback;
  return *number;
}

std::optional<TelemetryConsent> consent_from_name(const std::string& name) {
  if (name == "granted") return TelemetryConsent::granted;
  if (name == "denied") return TelemetryConsent::denied;
  return std::nullopt;
}

// The value itself, or an object whose only key names it and holds null.
std::optional<TelemetryConsent> read_consent(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return consent_from_name(value->get<std::string>());
  if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    return consent_from_name(value->begin().key());
  }
  return std::nullopt;
}

Json consent_json(const std::optional<TelemetryConsent>& consent) {
  if (!consent) return nullptr;
  return *consent == TelemetryConsent::granted ? "granted" : "denied";
}

}  // namespace

Result<std::optional<AppConfig>> parse_app_config(std::string_view text) {
  auto document = parse_json(text);
  if (!document) return fail(document.error());
  const Json& root = *document;
  if (!root.is_object()) return std::nullopt;

  const Json* version = member(root, "version");
  if (version == nullptr || as_int64(*version) != kConfigVersion) return std::nullopt;
  const Json* sync_dir = member(root, "syncDir");
  if (sync_dir == nullptr || !sync_dir->is_string()) return std::nullopt;

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  AppConfig config;
  config.version = kConfigVersion;
  config.sync_dir = sync_dir->get<std::string>();
  config.concurrency = integer_in_range(root, "concurrency", 1, kMaxConcurrency, kDefaultConcurrency);
  config.retries = integer_in_range(root, "retries", 0, kMaxRetries, kDefaultRetries);
  config.request_timeout_ms = integer_in_range(root, "requestTimeoutMs", 1, kMax, kDefaultRequestTimeoutMs);
  config.archive_jitter_ms = integer_in_range(root, "archiveJitterMs", 0, kMax, kDefaultArchiveJitterMs);
  config.telemetry_consent = read_consent(member(root, "telemetryConsent"));
  const Json* clear_cache = member(root, "clearCacheOnExit");
  config.clear_cache_on_exit =
      clear_cache != nullptr && clear_cache->is_boolean() && clear_cache->get<bool>();
  const Json* credentials = member(root, "credentials");
  if (credentials != nullptr && !credentials->is_null()) config.credentials = *credentials;
  return config;
}

std::string format_app_config(const AppConfig& config) {
  // Json keeps object keys in a std::map, whose ordering of std::string is byte order.
  Json document = {
      {"archiveJitterMs", config.archive_jitter_ms},
      {"clearCacheOnExit", config.clear_cache_on_exit},
      {"concurrency", config.concurrency},
      {"credentials", config.credentials.value_or(nullptr)},
      {"requestTimeoutMs", config.request_timeout_ms},
      {"retries", config.retries},
      {"syncDir", config.sync_dir},
      {"telemetryConsent", consent_json(config.telemetry_consent)},
      {"version", config.version},
  };
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<bool> config_exists() {
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  struct stat info {};
  return ::stat(path->c_str(), &info) == 0;
}

Result<std::optional<AppConfig>> read_app_config() {
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return std::nullopt;
  auto text = read_config_text(*path);
  if (!text) return fail(text.error());
  return parse_app_config(*text);
}

Status write_app_config(const AppConfig& config) {
  const std::string text = format_app_config(config);
  // A file the readers refuse would lock every folder command out until mended by hand: what
  // they would refuse is not written, and the file keeps what it held.
  if (text.size() > kMaxConfigBytes) {
    return fail("the configuration is not written: it would be larger than " +
                std::to_string(kMaxConfigBytes) + " bytes");
  }
  if (auto reread = parse_app_config(text); !reread) {
    return fail("the configuration is not written: it could not be read back: " + reread.error());
  }
  auto path = config_file_path();
  if (!path) return fail(kCannotDetermineHomeDir);
  if (auto folder = create_private_folder(path->parent_path()); !folder) return folder;
  return replace_file_atomically(*path, config_temp_path(*path), text);
}

}  // namespace qb::settings
