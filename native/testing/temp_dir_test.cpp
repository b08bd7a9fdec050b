/*
 * Destroys one temporary folder while a second, linked from inside it, still lives, to see what
 * removal deletes and what it leaves alone.
 */
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace qb::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsRemovedWithReadOnlyFoldersAndLeavesWhatALinkPointsTo) {
  fs::path outside_path;
  {
    TempDir outside("outside");
    outside_path = outside.path();
    std::ofstream(outside.path() / "kept.txt") << "kept";
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
    // Comes after the file is written, since a read-only folder takes no new entries.
    fs::permissions(outside.path(), read_only);
    fs::path inside;
    {
      TempDir dir("label");
      inside = dir.path();
      EXPECT_TRUE(inside.filename().string().starts_with("qb-label-")) << inside;
      fs::create_directories(inside / "locked" / "deeper");
      std::ofstream(inside / "locked" / "deeper" / "file.txt") << "x";
      // Made before "locked" loses its write permission.
      fs::create_directory_symlink(outside.path(), inside / "locked" / "link");
      fs::permissions(inside / "locked" / "deeper", read_only);
      fs::permissions(inside / "locked", read_only);
    }
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(outside.path() / "kept.txt"));
    // Removal adds owner permissions to the folders it walks, and setting them through a link
    // would change its target; the unchanged mode shows that the link was skipped.
    EXPECT_EQ(fs::status(outside.path()).permissions() & fs::perms::all, read_only);
  }
  // A folder read-only at its root goes too (only a user other than root can see this fail).
  EXPECT_FALSE(fs::exists(outside_path)) << outside_path;
}

}  // namespace
}  // namespace qb::testing
