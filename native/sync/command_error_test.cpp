/*
 * Pins the JSON a failed run replies with: the code's wire name, the message and the order of the
 * two keys. Names are also turned back into codes, and the failures built by helper functions are
 * held to fixed texts.
 */
#include "sync/command_error.hpp"

#include <gtest/gtest.h>

namespace qb::sync {
namespace {

// The page tells the kinds apart by these names: each code keeps its name on the wire, and the
// text goes with it unchanged.
TEST(CommandErrorReply, EachCodeHasItsNameOnTheWire) {
  struct Case {
    Failure failure;
    const char* reply;
  };
  // `pipeline_error` comes twice to show that an empty message is still written as a member, not
  // left out.
  const Case cases[] = {
      {{ErrorCode::credentials_missing, "credentials_unavailable: no keyring"},
       R"({"code":"credentialsMissing","message":"credentials_unavailable: no keyring"})"},
      {{ErrorCode::auth_failed, "Login failed: invalid email or password"},
       R"({"code":"authFailed","message":"Login failed: invalid email or password"})"},
      {{ErrorCode::cancelled, "cancelled"}, R"({"code":"cancelled","message":"cancelled"})"},
      {{ErrorCode::unauthorized_sync_dir, "unauthorized_sync_dir"},
       R"({"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})"},
      {{ErrorCode::pipeline_error, "disk full"}, R"({"code":"pipelineError","message":"disk full"})"},
      {{ErrorCode::pipeline_error, ""}, R"({"code":"pipelineError","message":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(command_error_reply(c.failure), c.reply);
    EXPECT_EQ(error_code_named(command_error_code(c.failure.code)), c.failure.code)
        << "read back by its name";
  }
  // The lookup is exact: a trailing space, another case or the enumerator's C++ spelling finds no
  // code.
  for (const char* unknown : {"", "cancelled ", "Cancelled", "pipeline_error"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(error_code_named(unknown), std::nullopt);
  }
}

TEST(CommandErrorReply, IsTheErrorsJsonValue) {
  // Built through the `CommandError` alias, whose nested `Code` must stay usable for naming the
  // codes.
  EXPECT_EQ(command_error_reply({CommandError::Code::cancelled, "cancelled"}),
            R"({"code":"cancelled","message":"cancelled"})");
  EXPECT_EQ(command_error_reply({CommandError::Code::unauthorized_sync_dir, "unauthorized_sync_dir"}),
            R"({"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})");
}

// The helpers that make the failures the page acts on give the texts it has always read.
TEST(CommandErrorReply, TheNamedFailuresKeepTheirTexts) {
  // The `Outcome<int>` is only a carrier: the helper's value converts into a failed outcome, and
  // its error is what gets written.
  EXPECT_EQ(command_error_reply(Outcome<int>(cancelled()).error()),
            R"({"code":"cancelled","message":"cancelled"})");
  EXPECT_EQ(command_error_reply(Outcome<int>(unauthorized_sync_dir()).error()),
            R"({"code":"unauthorizedSyncDir","message":"unauthorized_sync_dir"})");
  EXPECT_EQ(command_error_reply(Outcome<int>(pipeline_failure("x")).error()),
            R"({"code":"pipelineError","message":"x"})");
}

}  // namespace
}  // namespace qb::sync
