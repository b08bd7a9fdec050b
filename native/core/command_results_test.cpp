/*
 * Pins the exact JSON text of results and errors, and the rules that turn a failure text into a
 * code. Values are built in memory, passed through `write_result` and compared as whole strings,
 * so key order, nulls and number format all count.
 */
#include "core/command_results.hpp"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(ClassifyCommandError, FirstMatchingRuleDecidesComparingBytes) {
  struct Case {
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {"credentials_", "credentialsMissing"},
      {"credentials_unavailable: no keyring", "credentialsMissing"},
      {"Credentials_missing_email", "pipelineError"},  // case matters
      {"Login failed: invalid email or password", "authFailed"},
      {"Login failed", "pipelineError"},      // the colon is part of the prefix
      {" Login failed: x", "pipelineError"},  // nothing is trimmed
      {"cancelled", "cancelled"},
      {"cancelled ", "pipelineError"},
      {"unauthorized_sync_dir", "unauthorizedSyncDir"},
      {"unauthorized_sync_dir: /x", "pipelineError"},
      {"", "pipelineError"},
      {"disk full", "pipelineError"},
  };
  for (const auto& c : cases) {
    // Adds the input text to a failure message, since all rows share the same two checks.
    SCOPED_TRACE(c.text);
    auto error = classify_command_error(c.text);
    EXPECT_EQ(command_error_code(error.code), c.code);
    // The message must be the untouched input, also where a prefix was matched.
    EXPECT_EQ(error.message, c.text);
  }
  EXPECT_EQ(write_result(classify_command_error("Login failed: invalid email or password")),
            R"({"code":"authFailed","message":"Login failed: invalid email or password"})");
}

TEST(ResultWriters, WriteKeysInDeclaredOrderAndNullsForMissingValues) {
  ProducerDetailFile file;
  file.file_name = "a.zip";
  // The input has `type` before `contents`, and the expected text has them the other way round:
  // stored documents are printed with sorted keys, while the structure around them keeps its
  // declared order.
  file.kind = *parse_json(R"({"type":"archive","contents":{"type":"unavailable"}})");
  file.object_id = "12";
  file.numeric_object_id = 12;
  file.producer = "P";
  file.pack = "K";
  // `download` was never set and still appears, as null; so do the optional members.
  EXPECT_EQ(write_result(file),
            R"({"fileName":"a.zip","size":null,"updatedAt":null,)"
            R"("kind":{"contents":{"type":"unavailable"},"type":"archive"},"download":null,"synced":false,)"
            R"("localPath":null,"objectId":"12","numericObjectId":12,"producer":"P","pack":"K"})");

  LibraryStats stats;
  // A negative total is written as it is, not clamped to zero. The other counts show their default
  // of 0.
  stats.total_size = -1;
  EXPECT_EQ(
      write_result(stats),
      R"({"totalObjects":0,"totalFiles":0,"totalSize":-1,"producerCount":0,"syncedCount":0,"generatedAt":null})");

  AppConfig config;
  config.sync_dir = "/s";
  config.telemetry_consent = TelemetryConsent::granted;
  // `version` is not set above, so the expected 1 is the structure's own default.
  EXPECT_EQ(
      write_result(std::optional<AppConfig>(config)),
      R"({"version":1,"credentials":null,"syncDir":"/s","concurrency":0,"retries":0,"requestTimeoutMs":0,)"
      R"("archiveJitterMs":0,"telemetryConsent":"granted","clearCacheOnExit":false})");
  // An empty optional becomes a bare null rather than an object full of nulls.
  EXPECT_EQ(write_result(std::optional<AppConfig>()), "null");
  EXPECT_EQ(write_result(std::vector<SearchMiss>{}), "[]");
  EXPECT_EQ(write_result(StartupValidation{false, "sync_dir_missing"}),
            R"({"ready":false,"reason":"sync_dir_missing"})");
  // The two error kinds differ in the key, not in a member value.
  EXPECT_EQ(write_result(FilterError{FilterError::Kind::invalid_filter, "unauthorized_sync_dir"}),
            R"({"InvalidFilter":"unauthorized_sync_dir"})");
  EXPECT_EQ(write_result(FilterError{FilterError::Kind::database, "no_catalog"}),
            R"({"Database":"no_catalog"})");
}

TEST(ResultWriters, UpdaterStatusIsTaggedByStatusFirst) {
  // A state without data writes the tag alone.
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterIdle{}}), R"({"status":"idle"})");
  EXPECT_EQ(write_result(UpdaterStatus{UpdateAvailable{"1.2.0", std::nullopt}}),
            R"({"status":"update_available","version":"1.2.0","notes":null})");
  // progress keeps its fraction part even when whole
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterDownloading{"1.2.0", 0.0}}),
            R"({"status":"downloading","version":"1.2.0","progress":0.0})");
  EXPECT_EQ(write_result(UpdaterStatus{UpdaterError{"bad signature"}}),
            R"({"status":"error","message":"bad signature"})");
}

TEST(ResultWriters, NeverThrowOnInvalidUtf8AndEscapeControlCharacters) {
  SyncedFileRecord record;
  // The bytes ff and fe are not valid UTF-8, and each is replaced by its own U+FFFD, seen below as
  // EF BF BD twice. The quote, backslash and newline test ordinary escaping. The slash after \xfe
  // also ends the hex escape, which would otherwise take in the following letter a.
  record.path = std::string("/s/\xff\xfe/a\"b\\\n.zip");
  record.size = 5;
  std::string written;
  // The assignment sits inside the assertion, so a throw ends the test before an empty text is
  // compared.
  ASSERT_NO_THROW(written = write_result(std::vector<SyncedFileRecord>{record}));
  EXPECT_EQ(written,
            "[{\"objectId\":\"\",\"producer\":\"\",\"fileName\":\"\",\"path\":\"/s/\xEF\xBF\xBD\xEF\xBF\xBD/"
            "a\\\"b\\\\\\n.zip\",\"size\":5}]");
}

}  // namespace
}  // namespace qb
