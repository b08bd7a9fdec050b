/*
 * Defines the configuration as a plain struct, plus contracts that tie its members and consent
 * values to their JSON names. A default-constructed AppConfig is not what an almost empty file
 * reads as: its concurrency of 0 is outside the reader's range, and the reader supplies 6 instead.
 */
#pragma once

// The content of the configuration file, as the page reads and writes it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/contract.hpp"
#include "core/json.hpp"

namespace qb::settings {

enum class TelemetryConsent { granted, denied };

struct AppConfig {
  std::int64_t version = 1;
  std::optional<Json> credentials;  // legacy value, carried through unchanged
  std::string sync_dir;
  std::int64_t concurrency = 0;
  std::int64_t retries = 0;
  std::int64_t request_timeout_ms = 0;
  std::int64_t archive_jitter_ms = 0;
  // Empty means no usable answer is stored, which is not the same as denied; null or an unknown
  // word also reads as empty.
  std::optional<TelemetryConsent> telemetry_consent;
  bool clear_cache_on_exit = false;
};

}  // namespace qb::settings

namespace qb {

template <>
struct Contract<settings::TelemetryConsent> {
  using Consent = settings::TelemetryConsent;
  static constexpr std::string_view name = "TelemetryConsent";
  static constexpr std::string_view doc = "The user's answer to the telemetry question.";
  static constexpr std::array values{contract::value("granted", Consent::granted),
                                     contract::value("denied", Consent::denied)};
};

template <>
struct Contract<settings::AppConfig> {
  using S = settings::AppConfig;
  static constexpr std::string_view name = "AppConfig";
  static constexpr std::string_view doc = "The configuration file's content.";
  // These strings are the keys in stored files. After a rename the old key is ignored and the
  // field takes its default; for version or syncDir the whole file stops counting as a
  // configuration.
  static constexpr auto members = std::tuple{
      contract::member("version", &S::version),
      contract::member("credentials", &S::credentials, "Legacy value, carried through."),
      contract::member("syncDir", &S::sync_dir),
      contract::member("concurrency", &S::concurrency),
      contract::member("retries", &S::retries),
      contract::member("requestTimeoutMs", &S::request_timeout_ms),
      contract::member("archiveJitterMs", &S::archive_jitter_ms),
      contract::member("telemetryConsent", &S::telemetry_consent),
      contract::member("clearCacheOnExit", &S::clear_cache_on_exit),
  };
};

}  // namespace qb
