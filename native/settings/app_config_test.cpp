/*
 * Checks how settings are read from JSON and written back, down to the exact error texts. Readers
 * take a parsed value and answer with a result or a message; writers are compared as whole
 * strings, so a change in key order or null handling fails here.
 */
#include "settings/app_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/startup_validation.hpp"
#include "testing/json_values.hpp"

namespace qb::settings {
namespace {

using qb::testing::json_of;

TEST(TelemetryConsentReader, NamesAreCaseSensitive) {
  auto consent = read_value<TelemetryConsent>(json_of(R"("GRANTED")"));
  ASSERT_FALSE(consent);
  EXPECT_EQ(consent.error(), "unknown variant `GRANTED`, expected `granted` or `denied`");
}

TEST(AppConfigReader, ReadsNineFieldsWithoutDefaultsOrBounds) {
  // Seven of the nine fields, with the closing brace left off so that later cases can append
  // members. Values such as 99 and -1 show that no range is enforced.
  const std::string full = R"({"version":7,"syncDir":"","concurrency":99,"retries":-1,"requestTimeoutMs":0,)"
                           R"("archiveJitterMs":0,"clearCacheOnExit":false)";
  auto plain = read_value<AppConfig>(json_of(full + "}"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->version, 7);
  EXPECT_EQ(plain->concurrency, 99);
  EXPECT_FALSE(plain->credentials);
  EXPECT_FALSE(plain->telemetry_consent);

  auto with = read_value<AppConfig>(
      json_of(full + R"(,"credentials":{"b":1,"a":[true]},"telemetryConsent":{"denied":null}})"));
  ASSERT_TRUE(with) << with.error();
  ASSERT_TRUE(with->credentials);
  // The members went in as b, a and come out as a, b, so input order is not kept.
  EXPECT_EQ(to_compact(*with->credentials), R"({"a":[true],"b":1})");
  // An object with the variant's name as key and null as value reads like the plain string.
  EXPECT_EQ(with->telemetry_consent, TelemetryConsent::denied);

  auto shouting = read_value<AppConfig>(json_of(full + R"(,"telemetryConsent":"GRANTED"})"));
  ASSERT_FALSE(shouting);
  EXPECT_EQ(shouting.error(), "unknown variant `GRANTED`, expected `granted` or `denied`");

  auto no_flag = read_value<AppConfig>(json_of(
      R"({"version":1,"syncDir":"/s","concurrency":1,"retries":1,"requestTimeoutMs":1,"archiveJitterMs":1})"));
  ASSERT_FALSE(no_flag);
  EXPECT_EQ(no_flag.error(), "missing field `clearCacheOnExit`");

  // An array is judged by its length, not refused for its type: two elements fall short of nine.
  auto short_array = read_value<AppConfig>(json_of("[1,null]"));
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(), "invalid length 2, expected struct AppConfig with 9 elements");
}

TEST(SettingsWriters, WriteKeysInDeclaredOrderAndNullsForMissingValues) {
  // `version` is not set here, so the 1 written below is the struct's own default.
  AppConfig config;
  config.sync_dir = "/s";
  config.telemetry_consent = TelemetryConsent::granted;
  EXPECT_EQ(
      write_result(std::optional<AppConfig>(config)),
      R"({"version":1,"credentials":null,"syncDir":"/s","concurrency":0,"retries":0,"requestTimeoutMs":0,)"
      R"("archiveJitterMs":0,"telemetryConsent":"granted","clearCacheOnExit":false})");
  EXPECT_EQ(write_result(std::optional<AppConfig>()), "null");
  EXPECT_EQ(write_result(StartupValidation{false, "sync_dir_missing"}),
            R"({"ready":false,"reason":"sync_dir_missing"})");
}

}  // namespace
}  // namespace qb::settings
