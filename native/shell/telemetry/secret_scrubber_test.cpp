#include "shell/telemetry/secret_scrubber.hpp"

#include <gtest/gtest.h>

namespace qb::shell::telemetry {
namespace {

TEST(SecretScrubber, TextsLoseTheirSecrets) {
  struct Case {
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"[sync] 3 files failed", "[sync] 3 files failed"},
      {"login with password=hunter2&remember=1", "login with password=[redacted]&remember=1"},
      {"Cookie: session=abc123; theme=dark", "Cookie: [redacted]; theme=dark"},
      {"Authorization: Bearer eyJhbGciOi", "Authorization: Bearer [redacted]"},
      {"signed in as jane.doe@example.com", "signed in as [redacted]"},
      {"token: \"a b c\" after", "token: [redacted] after"},
      {"keyring_error: Secret for user jane is locked", "keyring_error: [redacted]"},
      {"store: credentials_invalid: {\"email\":\"x\"}", "store: credentials_invalid: [redacted]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scrub_text(c.text), c.scrubbed);
  }
}

TEST(SecretScrubber, DocumentsLoseSecretMembersAndTexts) {
  Json event = Json::parse(R"({
    "platform": "javascript",
    "extra": {"userPassword": "p", "form_body": "a=b", "X-Auth-Token": "t", "count": 3,
              "credentials": {"email": "a@b.cd"}, "note": "mail me at a@b.cd"},
    "request": {"url": "quillbox://localhost/", "cookies": "c=1"},
    "values": [{"value": "password=secret1"}]
  })");
  scrub_json(event);
  EXPECT_EQ(event, Json::parse(R"({
    "platform": "javascript",
    "extra": {"userPassword": "[redacted]", "form_body": "[redacted]", "X-Auth-Token": "[redacted]", "count": 3,
              "credentials": "[redacted]", "note": "mail me at [redacted]"},
    "request": {"url": "quillbox://localhost/", "cookies": "[redacted]"},
    "values": [{"value": "password=[redacted]"}]
  })"));
}

}  // namespace
}  // namespace qb::shell::telemetry
