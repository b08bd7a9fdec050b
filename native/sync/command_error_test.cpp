#include "sync/command_error.hpp"

#include <gtest/gtest.h>

namespace qb::sync {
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
    SCOPED_TRACE(c.text);
    auto error = classify_command_error(c.text);
    EXPECT_EQ(command_error_code(error.code), c.code);
    EXPECT_EQ(error.message, c.text);
  }
  EXPECT_EQ(write_result(classify_command_error("Login failed: invalid email or password")),
            R"({"code":"authFailed","message":"Login failed: invalid email or password"})");
}

TEST(CommandErrorReply, IsTheErrorsJsonValue) {
  EXPECT_EQ(command_error_reply({CommandError::Code::cancelled, "cancelled"}),
            R"({"code":"cancelled","message":"cancelled"})");
  EXPECT_EQ(command_error_reply({CommandError::Code::unauthorized_sync_dir, "unauthorized_sync_dir"}),
            R"({"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})");
}

}  // namespace
}  // namespace qb::sync
