#include "settings/sync_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/json.hpp"
#include "settings/scoped_test_home.hpp"
#include "settings/startup_validation.hpp"

namespace qb::settings {

namespace {

using Reason = StartupValidationReason;
using testing::ScopedEnv;
using testing::ScopedTestHome;

// Compared as the page receives them.
std::string json_of(const StartupValidation& validation) { return write_result(validation); }

class SyncDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configured_ = home_.root() / "Sync";
    other_ = home_.root() / "Other";
    std::filesystem::create_directories(configured_);
    std::filesystem::create_directories(other_);
    configure(configured_.string());
  }

  void configure(const std::string& sync_dir, int version = 1) {
    home_.write_config(to_compact(Json{{"version", version}, {"syncDir", sync_dir}}));
  }

  ScopedTestHome home_;
  std::filesystem::path configured_;
  std::filesystem::path other_;
};

TEST_F(SyncDirTest, AuthorisesOtherSpellingsOfTheConfiguredFolder) {
  std::filesystem::create_directory_symlink(configured_, home_.root() / "link");
  const std::string dir = configured_.string();
  const std::string cases[] = {
      dir,
      dir + "/",
      dir + "//",
      dir + "/.",
      home_.root().string() + "//./Sync",
      other_.string() + "/../Sync",
      (home_.root() / "link").string(),
      (home_.root() / "link").string() + "/",
  };
  for (const auto& spelling : cases) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(authorize_sync_dir(spelling));
    EXPECT_EQ(authorized_sync_dir(spelling), Result<std::string>(dir));
    EXPECT_EQ(json_of(startup_validate(spelling)), json_of(sync_dir_ready()));
  }
}

TEST_F(SyncDirTest, RefusesEverythingElse) {
  std::filesystem::create_directory_symlink(other_, home_.root() / "elsewhere");
  const std::string dir = configured_.string();
  const std::string cases[] = {
      other_.string(),
      // ".." leading out of the configured folder
      dir + "/../Other",
      // a link that leads somewhere else
      (home_.root() / "elsewhere").string(),
      // a folder inside the configured one is not the sync folder
      dir + "/.qb",
      // the system would read only the part before the NUL byte, which is the configured folder
      dir + std::string("\0/../Other", 10),
      // relative paths depend on the working folder
      "Sync",
      "",
      "   ",
  };
  for (const auto& spelling : cases) {
    SCOPED_TRACE(spelling);
    EXPECT_FALSE(authorize_sync_dir(spelling));
    EXPECT_EQ(authorized_sync_dir(spelling), Result<std::string>(fail("unauthorized_sync_dir")));
  }
}

TEST_F(SyncDirTest, StartupValidateAnswersEachReason) {
  const auto file = home_.root() / "file.txt";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink(home_.root() / "gone", home_.root() / "dangling");
  struct Case {
    const char* why;
    std::string sync_dir;
    StartupValidation expected;
  };
  const Case cases[] = {
      {"empty", "", sync_dir_refused(Reason::missing_sync_dir)},
      {"blanks", "   ", sync_dir_refused(Reason::missing_sync_dir)},
      // white space beyond ASCII counts as blank too
      {"ideographic space and tab", "\u3000\t", sync_dir_refused(Reason::missing_sync_dir)},
      {"nothing there", (home_.root() / "absent").string(), sync_dir_refused(Reason::sync_dir_missing)},
      {"dangling link", (home_.root() / "dangling").string(), sync_dir_refused(Reason::sync_dir_missing)},
      // never looked at: the system would see only the configured folder before the NUL byte
      {"NUL byte", configured_.string() + std::string("\0x", 2), sync_dir_refused(Reason::sync_dir_missing)},
      {"relative", "Sync", sync_dir_refused(Reason::sync_dir_missing)},
      {"a file", file.string(), sync_dir_refused(Reason::sync_dir_not_directory)},
      {"another folder", other_.string(), sync_dir_refused(Reason::sync_dir_mismatch)},
      {"configured folder with blanks around", " " + configured_.string(),
       sync_dir_refused(Reason::sync_dir_missing)},
      {"the configured folder", configured_.string(), sync_dir_ready()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(json_of(startup_validate(c.sync_dir)), json_of(c.expected));
  }
}

// Root reads every folder whatever its mode, so the check runs in a child without privileges.
TEST_F(SyncDirTest, AFolderThatCannotBeListedIsUnreadable) {
  const auto locked = home_.root() / "locked";
  std::filesystem::create_directories(locked);
  ::chmod(home_.root().c_str(), 0755);
  ::chmod(locked.c_str(), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const bool unreadable =
        json_of(validate_sync_dir(locked.string())) == json_of(sync_dir_refused(Reason::sync_dir_unreadable));
    ::_exit(unreadable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The catalog must be able to live in the folder. Root writes into every folder whatever its
// mode, so the checks run in a child without privileges.
TEST_F(SyncDirTest, AFolderThatCannotHoldTheCatalogIsUnwritable) {
  ::chmod(home_.root().c_str(), 0755);
  const auto read_only = home_.root() / "read-only";
  std::filesystem::create_directories(read_only);
  const auto locked_catalog = home_.root() / "locked-catalog";
  std::filesystem::create_directories(locked_catalog / ".qb");
  const auto writable = home_.root() / "writable";
  std::filesystem::create_directories(writable);
  ::chmod(read_only.c_str(), 0555);
  ::chmod((locked_catalog / ".qb").c_str(), 0555);
  ::chmod(locked_catalog.c_str(), 0777);
  ::chmod(writable.c_str(), 0777);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const auto unwritable = json_of(sync_dir_refused(Reason::sync_dir_unwritable));
    int failures = 0;
    failures += json_of(validate_sync_dir(read_only.string())) != unwritable;
    failures += json_of(validate_sync_dir(locked_catalog.string())) != unwritable;
    failures += json_of(validate_sync_dir(writable.string())) != json_of(sync_dir_ready());
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The probe leaves nothing behind: no `.qb/` made for it, no probe file in one that was there.
  EXPECT_FALSE(std::filesystem::exists(writable / ".qb"));
  EXPECT_TRUE(std::filesystem::is_empty(locked_catalog / ".qb"));
  ASSERT_EQ(json_of(validate_sync_dir(configured_.string())), json_of(sync_dir_ready()));
  EXPECT_TRUE(std::filesystem::is_empty(configured_));
}

TEST_F(SyncDirTest, ARemovedConfiguredFolderIsMissingAndNeverAuthorised) {
  std::filesystem::remove(configured_);
  EXPECT_FALSE(authorize_sync_dir(configured_.string()));
  EXPECT_EQ(json_of(startup_validate(configured_.string())),
            json_of(sync_dir_refused(Reason::sync_dir_missing)));
}

TEST_F(SyncDirTest, ReadsOnlyTheSyncDirOfTheConfiguration) {
  // a file that the configuration reader rejects for its version still names the folder
  configure(configured_.string(), 2);
  EXPECT_TRUE(authorize_sync_dir(configured_.string()));

  // the comparison needs both paths to exist, not to be folders
  const auto file = home_.root() / "file.txt";
  std::ofstream(file) << "x";
  configure(file.string());
  EXPECT_TRUE(authorize_sync_dir(file.string()));
  EXPECT_EQ(json_of(startup_validate(file.string())),
            json_of(sync_dir_refused(Reason::sync_dir_not_directory)));
}

TEST_F(SyncDirTest, RefusesWhenTheConfigurationNamesNoUsableFolder) {
  struct Case {
    const char* why;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no configuration file", [&] { std::filesystem::remove(home_.config_file()); }},
      {"not JSON", [&] { home_.write_config("{\"syncDir\":"); }},
      {"syncDir not text", [&] { home_.write_config(R"({"version":1,"syncDir":1})"); }},
      {"not an object", [&] { home_.write_config(R"(["/sync"])"); }},
      // a relative folder would be resolved against whatever the working folder happens to be
      {"relative configured folder", [&] { configure("Sync"); }},
      {"blank configured folder", [&] { configure(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.arrange();
    EXPECT_FALSE(authorize_sync_dir(configured_.string()));
    EXPECT_EQ(json_of(startup_validate(configured_.string())),
              json_of(sync_dir_refused(Reason::sync_dir_mismatch)));
  }
}

TEST_F(SyncDirTest, WithoutHomeNothingIsAuthorised) {
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(authorize_sync_dir(configured_.string()));
  EXPECT_EQ(json_of(startup_validate(configured_.string())),
            json_of(sync_dir_refused(Reason::sync_dir_mismatch)));
}

}  // namespace
}  // namespace qb::settings
