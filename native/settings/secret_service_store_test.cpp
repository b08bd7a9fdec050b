// Runs against a real Secret Service: tools/with-keyring.sh starts a private D-Bus session with
// an unlocked throwaway GNOME Keyring around this binary.

#include "settings/secret_service_store.hpp"

#include <gtest/gtest.h>

#include "settings/credentials.hpp"

namespace qb::settings {
namespace {

// Clears the entry before and after each test, so one left by an aborted run cannot leak into the
// next. The result is discarded because having nothing to delete is normal here. The attributes
// are those the application uses, so running this against a real keyring would delete the user's
// entry.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)store_.delete_secret(); }
  void TearDown() override { (void)store_.delete_secret(); }
  SecretServiceStore store_;
};

TEST_F(SecretServiceStoreTest, StoresReadsReplacesAndDeletesTheEntry) {
  EXPECT_EQ(has_credentials(store_), Result<bool>(false));
  // The store itself reports no_entry here; delete_credentials turns that into success.
  EXPECT_TRUE(delete_credentials(store_).has_value());
  EXPECT_EQ(read_stored_credentials(store_).error(),
            "credentials_unavailable: No matching entry found in secure storage");

  // The blanks around the address are stored as given and trimmed only on reading, as the checks
  // below show.
  ASSERT_TRUE(store_credentials(store_, {" a@b.example ", "hunter2 ünïcødé"}).has_value());
  EXPECT_EQ(has_credentials(store_), Result<bool>(true));
  EXPECT_EQ(store_.read_secret().value_or(""), R"({"email":" a@b.example ","password":"hunter2 ünïcødé"})");
  auto read = read_stored_credentials(store_);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->email, "a@b.example");
  EXPECT_EQ(read->password, "hunter2 ünïcødé");

  // storing again replaces the one entry rather than adding a second
  ASSERT_TRUE(store_credentials(store_, {"c@d.example", "second"}).has_value());
  EXPECT_EQ(read_stored_credentials(store_)->email, "c@d.example");
  EXPECT_TRUE(delete_credentials(store_).has_value());
  EXPECT_EQ(has_credentials(store_), Result<bool>(false));
  EXPECT_TRUE(delete_credentials(store_).has_value());
}

TEST_F(SecretServiceStoreTest, AnEntryThatIsNotOurDocument) {
  ASSERT_TRUE(store_.write_secret("not json").has_value());
  // Presence does not depend on the content being parseable.
  EXPECT_EQ(has_credentials(store_), Result<bool>(true));
  EXPECT_EQ(read_stored_credentials(store_).error().rfind("credentials_invalid: ", 0), 0u);

  // An array is valid JSON, so this gets past the parse error and fails on the missing email
  // instead.
  ASSERT_TRUE(store_.write_secret(R"(["a@b.example","hunter2"])").has_value());
  EXPECT_EQ(read_stored_credentials(store_).error(), "credentials_missing_email");
}

TEST_F(SecretServiceStoreTest, ASecretThatIsNotTextIsReportedAsSuch) {
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. Writing accepts it; only
  // reading checks the encoding.
  ASSERT_TRUE(store_.write_secret("\xC3\x28 binary").has_value());
  EXPECT_EQ(has_credentials(store_).error(), "keyring_error: Data is not UTF-8 encoded");
  EXPECT_EQ(read_stored_credentials(store_).error(), "credentials_unavailable: Data is not UTF-8 encoded");
  // Deletion never reads the value, so an unreadable entry can still be removed.
  EXPECT_TRUE(delete_credentials(store_).has_value());
}

}  // namespace
}  // namespace qb::settings
