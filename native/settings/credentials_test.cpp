/*
 * Tests storing, finding, reading and deleting the credentials against an in-memory store. The
 * tests plant a secret or a failure directly in the fake, call the functions under test, then
 * compare the stored JSON or the error text. Several cases pin down where the functions differ:
 * presence is reported without looking at the content, while reading for sign-in checks both
 * parts.
 */
#include "settings/credentials.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace qb::settings {
namespace {

// An in-memory entry whose next operations can be made to fail.
class FakeCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> secret;
  // Checked before the entry itself, so a set failure wins even when a secret is present.
  std::optional<StoreError> failure;  // every operation fails with it while set
  // Counts only writes that went through; a planted failure returns before the increment.
  int writes = 0;

  Expected<std::string, StoreError> read_secret() override {
    if (failure) return std::unexpected(*failure);
    if (!secret) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
    return *secret;
  }
  Expected<void, StoreError> write_secret(std::string_view value) override {
    if (failure) return std::unexpected(*failure);
    ++writes;
    secret = std::string(value);
    return {};
  }
  Expected<void, StoreError> delete_secret() override {
    if (failure) return std::unexpected(*failure);
    if (!secret) return std::unexpected(StoreError{StoreError::Kind::no_entry, {}});
    secret.reset();
    return {};
  }
};

TEST(Credentials, WithoutAnEntry) {
  FakeCredentialStore store;
  // The same `no_entry` answer is handled three ways: it means false here, success for the delete,
  // and an error for the read.
  EXPECT_EQ(has_credentials(store), Result<bool>(false));
  EXPECT_TRUE(delete_credentials(store).has_value());
  EXPECT_EQ(read_stored_credentials(store).error(),
            "credentials_unavailable: No matching entry found in secure storage");
}

TEST(Credentials, StoresTheCompactPairExactlyAsGiven) {
  FakeCredentialStore store;
  ASSERT_TRUE(store_credentials(store, {" a@b.example ", "p\"w\\\n"}).has_value());
  // Storing keeps the blanks around the address and escapes the quote, backslash and newline.
  // Reading undoes the escapes and trims the address only.
  EXPECT_EQ(store.secret, R"({"email":" a@b.example ","password":"p\"w\\\n"})");
  EXPECT_EQ(has_credentials(store), Result<bool>(true));
  auto read = read_stored_credentials(store);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->email, "a@b.example");
  EXPECT_EQ(read->password, "p\"w\\\n");

  ASSERT_TRUE(store_credentials(store, {"c@d.example", "second"}).has_value());
  EXPECT_EQ(read_stored_credentials(store)->password, "second");
  EXPECT_TRUE(delete_credentials(store).has_value());
  // The second delete finds no entry and still succeeds, so callers may repeat it.
  EXPECT_TRUE(delete_credentials(store).has_value());
  EXPECT_EQ(has_credentials(store), Result<bool>(false));
}

TEST(Credentials, RefusesASecretLongerThanTheEntryTakes) {
  FakeCredentialStore store;
  // the JSON around the values takes 26 units, so this is one unit over
  const std::string fits(1280 - 26, 'x');
  // The empty address and 1254 letters give 26 + 1254 = 1280 units, and only a length above 1280
  // is refused, so this is stored.
  ASSERT_TRUE(store_credentials(store, {"", fits}).has_value());
  // characters past U+FFFF take two units each
  auto too_long = store_credentials(store, {"\U0001F600", fits});
  // The emoji adds two units, making 1282. The limit in the message is 1280 * 2 = 2560, as each
  // UTF-16 unit takes two bytes.
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(
      too_long.error(),
      "keyring_error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // The length is checked before the store is called, so the refused pair leaves the earlier
  // secret in place.
  EXPECT_EQ(store.writes, 1);
}

TEST(Credentials, StoreFailuresCarryTheStoresText) {
  struct Case {
    StoreError error;
    std::string text;
  };
  // `no_entry` is not in this table because checking and deleting do not treat it as a failure.
  const Case cases[] = {
      {{StoreError::Kind::failure, "the collection is locked"},
       "Platform secure storage failure: the collection is locked"},
      {{StoreError::Kind::unreachable, "no session bus"},
       "Couldn't access platform secure storage: no session bus"},
      {{StoreError::Kind::not_utf8, {}}, "Data is not UTF-8 encoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeCredentialStore store;
    // A complete pair is present, so the errors below can come only from the planted failure.
    store.secret = R"({"email":"a","password":"b"})";
    store.failure = c.error;
    EXPECT_EQ(has_credentials(store).error(), "keyring_error: " + c.text);
    // This pair is far below the length limit, so the call does reach the store.
    EXPECT_EQ(store_credentials(store, {"a", "b"}).error(), "keyring_error: " + c.text);
    EXPECT_EQ(delete_credentials(store).error(), "keyring_error: " + c.text);
    // Reading uses its own prefix, not the one shared by the other three operations.
    EXPECT_EQ(read_stored_credentials(store).error(), "credentials_unavailable: " + c.text);
  }
}

TEST(ReadStoredCredentials, ChecksTheStoredDocument) {
  struct Case {
    const char* why;
    std::string secret;
    std::string error;  // empty: read succeeds
  };
  // The address is checked before the password, and an array counts as having no address because a
  // key lookup in it finds nothing. The address is trimmed before the emptiness check but the
  // password is not, so a single blank is accepted as a password.
  const Case cases[] = {
      {"not JSON", "a@b.example:hunter2", "credentials_invalid: [json.exception.parse_error.101]"},
      {"array", R"(["a@b.example","hunter2"])", "credentials_missing_email"},
      {"no email", R"({"password":"p"})", "credentials_missing_email"},
      {"email not text", R"({"email":5,"password":"p"})", "credentials_missing_email"},
      // white space in the Unicode sense, not only ASCII blanks
      {"email only white space", "{\"email\":\" \\u00a0\\t\",\"password\":\"p\"}",
       "credentials_missing_email"},
      {"no password", R"({"email":"a@b.example"})", "credentials_missing_password"},
      {"empty password", R"({"email":"a@b.example","password":""})", "credentials_missing_password"},
      {"password not text", R"({"email":"a@b.example","password":null})", "credentials_missing_password"},
      {"blank password is a password", R"({"email":"a@b.example","password":" "})", ""},
      {"extra members ignored", R"({"password":"p","email":"a@b.example","remember":true})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeCredentialStore store;
    store.secret = c.secret;
    auto read = read_stored_credentials(store);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->email, "a@b.example");
    } else {
      ASSERT_FALSE(read.has_value());
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The parser's wording after the error number is left open.
      EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
    }
  }
}

// The error reaches the page and the run's failure report, so no part of the password may be in it.
TEST(ReadStoredCredentials, AnUnreadableSecretIsNotQuotedInTheError) {
  // Three ways to break the JSON inside the password: a string without its end, a bare word, and
  // the unknown escape \q.
  const std::string secrets[] = {
      R"({"email":"a@b.example","password":"hunter2)",
      R"({"email":"a@b.example","password":hunter2})",
      R"({"email":"a@b.example","password":"hun\qter2"})",
  };
  for (const auto& secret : secrets) {
    SCOPED_TRACE(secret);
    FakeCredentialStore store;
    store.secret = secret;
    auto read = read_stored_credentials(store);
    ASSERT_FALSE(read.has_value());
    // The prefix shows that the parser's error number and position survive when the quoted input
    // is cut off.
    EXPECT_EQ(
        read.error().rfind("credentials_invalid: [json.exception.parse_error.101] parse error at line 1", 0),
        0u)
        << read.error();
    // All three passwords start with these letters, so one search serves every case.
    EXPECT_EQ(read.error().find("hun"), std::string::npos) << read.error();
  }
}

TEST(Credentials, AnEmptyPasswordIsStoredButCannotSignIn) {
  FakeCredentialStore store;
  ASSERT_TRUE(store_credentials(store, {"a@b.example", ""}).has_value());
  // True because an entry exists; the empty password is noticed only when the pair is read.
  EXPECT_EQ(has_credentials(store), Result<bool>(true));
  EXPECT_EQ(read_stored_credentials(store).error(), "credentials_missing_password");
}

}  // namespace
}  // namespace qb::settings
