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
      {"Cookie: session=abc123; theme=dark", "Cookie: [redacted]"},
      {"Authorization: Bearer eyJhbGciOi", "Authorization: Bearer [redacted]"},
      {"signed in as jane.doe@example.com", "signed in as [redacted]"},
      {"token: \"a b c\" after", "token: \"[redacted]\" after"},
      {"keyring_error: Secret for user jane is locked", "keyring_error: [redacted]"},
      {"store: credentials_invalid: {\"email\":\"x\"}", "store: credentials_invalid: [redacted]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scrub_text(c.text), c.scrubbed);
  }
}

// The shapes this system's own texts carry secrets in: each must come out with nothing of the
// secret left, and what is no secret kept.
TEST(SecretScrubber, EveryShapeOfASecretLosesAllOfIt) {
  struct Case {
    const char* shape;
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"sign-in form body",
       "POST /login_check "
       "_username=jane%40example.com&_password=correct+horse&_csrf_token=Zx9_k-1&_remember_me=on",
       "POST /login_check _username=[redacted]&_password=[redacted]&_csrf_token=[redacted]&_remember_me=on"},
      {"bracketed form field", "LoginForm[password]=s3cret pass&LoginForm[user]=x",
       "LoginForm[password]=[redacted]&LoginForm[user]=x"},
      {"short field names", "pass=hunter2&pw=abc&pwd=def&passes=3",
       "pass=[redacted]&pw=[redacted]&pwd=[redacted]&passes=3"},
      {"JSON body",
       R"(body {"email":"jane@example.com","password":"two words \"and\" more","remember":true})",
       R"(body {"email":"[redacted]","password":"[redacted]","remember":true})"},
      {"JSON with spaces", R"({ "userPassword" : "a b" , "count": 2 })",
       R"({ "userPassword" : "[redacted]" , "count": 2 })"},
      {"multi-word password to the end of the line",
       "retrying with password: correct horse battery staple\nnext line",
       "retrying with password: [redacted]\nnext line"},
      {"bare session cookie", "request failed, PHPSESSID=9f8e7d6c5b4a then retried",
       "request failed, PHPSESSID=[redacted] then retried"},
      {"cookie header", "Cookie: theme=dark; qb_remember=Zm9vYmFy; PHPSESSID=abc", "Cookie: [redacted]"},
      {"set-cookie header", "Set-Cookie: PHPSESSID=abc; path=/; HttpOnly", "Set-Cookie: [redacted]"},
      {"basic authorisation", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
      {"bare bearer token", "upstream said bearer eyJhbGciOi.eyJzdWIi.c2ln denied",
       "upstream said bearer [redacted] denied"},
      {"signed token on its own", "token in cache eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.sig_x-1 expired",
       "token in cache [redacted] expired"},
      {"URL with credentials", "fetch https://jane:hunter2@cdn.example.com/a.zip?x=1 failed",
       "fetch https://[redacted]@cdn.example.com/a.zip?x=1 failed"},
      {"URL with a token in its query", "GET https://h.example/api?access_token=abc123&page=2",
       "GET https://h.example/api?access_token=[redacted]&page=2"},
      {"no secret at all", "passed 3 of 4 checks; session ended", "passed 3 of 4 checks; session ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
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
