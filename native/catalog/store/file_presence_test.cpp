/*
 * Runs file_presence over a real directory tree holding a file, a folder, a good link, a dangling
 * link and a folder without permissions. One table pairs each path with its expected answer, and
 * one loop looks them up while the tree stands.
 */
#include "catalog/store/file_presence.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

TEST(FilePresence, Table) {
  qb::testing::TempDir dir("presence");
  const auto& root = dir.path();
  std::filesystem::create_directories(root / "folder");
  std::ofstream(root / "folder" / "file.zip") << "x";
  std::filesystem::create_directories(root / "locked");
  std::ofstream(root / "locked" / "hidden.zip") << "x";
  std::filesystem::create_symlink(root / "folder" / "file.zip", root / "link.zip");
  std::filesystem::create_symlink(root / "nowhere.zip", root / "dangling.zip");
  // Comes after hidden.zip is written, since an ordinary user cannot create anything in the folder
  // from here on. A look-up inside it then fails with EACCES, neither of the two errors that count
  // as absent.
  std::filesystem::permissions(root / "locked", std::filesystem::perms::none);

  struct Case {
    std::filesystem::path path;
    FilePresence expected;
    const char* guards;  // the fault the case guards against
    bool needs_permissions = false;
  };
  const std::vector<Case> cases = {
      {root / "folder" / "file.zip", FilePresence::present, "a file that is there taken for gone"},
      {root / "folder", FilePresence::present, "a folder that is there taken for gone"},
      {root / "link.zip", FilePresence::present, "a link to a file that is there taken for gone"},
      {root / "folder" / "missing.zip", FilePresence::absent, "a missing file kept as unknown"},
      {root / "missing" / "file.zip", FilePresence::absent, "a file whose folder is gone kept as unknown"},
      {root / "folder" / "file.zip" / "x", FilePresence::absent, "a path below a file kept as unknown"},
      {root / "dangling.zip", FilePresence::absent, "a link to nothing taken for a file"},
      {root / "locked" / "hidden.zip", FilePresence::unknown,
       "a file in a folder that cannot be looked into taken for gone", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Permissions do not bind the superuser: it sees into every folder.
    if (c.needs_permissions && ::geteuid() == 0) continue;
    // EXPECT, not ASSERT: a wrong answer must not end the test before the remaining cases and the
    // restoring of permissions below.
    EXPECT_EQ(file_presence(c.path), c.expected) << c.guards;
  }
  // Without access to the folder an ordinary user could not delete hidden.zip, nor therefore the
  // tree.
  std::filesystem::permissions(root / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace qb::catalog
