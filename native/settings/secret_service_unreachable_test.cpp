#include <gtest/gtest.h>

#include "settings/credentials.hpp"
#include "settings/scoped_test_home.hpp"
#include "settings/secret_service_store.hpp"

namespace qb::settings {
namespace {

using testing::ScopedEnv;

// With no Secret Service on the bus every operation says so, and nothing falls back to a file.
TEST(SecretServiceStore, WithoutASecretServiceEveryOperationFailsWithTheAccessText) {
  testing::ScopedTestHome home;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  ScopedEnv display("DISPLAY", std::nullopt);
  SecretServiceStore store;
  const std::string access = "Couldn't access platform secure storage: ";

  auto has = has_credentials(store);
  ASSERT_FALSE(has.has_value());
  EXPECT_EQ(has.error().rfind("keyring_error: " + access, 0), 0u) << has.error();
  auto stored = store_credentials(store, {"a@b.example", "hunter2"});
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().rfind("keyring_error: " + access, 0), 0u) << stored.error();
  auto deleted = delete_credentials(store);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().rfind("keyring_error: " + access, 0), 0u) << deleted.error();
  auto read = read_stored_credentials(store);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().rfind("credentials_unavailable: " + access, 0), 0u) << read.error();

  // nothing was written anywhere in the private home instead
  std::size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(home.root()); it != decltype(it)(); ++it) {
    files += it->is_regular_file() ? 1u : 0u;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace qb::settings
