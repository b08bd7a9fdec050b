/*
 * Runs the sweep on real files in a temporary folder, with last-write times set by hand instead of
 * waiting. One test holds near misses in name, age and type against a single file that must go.
 * The other takes its name from the download code, so the two sides cannot drift apart unnoticed.
 */
#include "shell/updater/stale_update_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "shell/updater/appimage_install.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell::updater {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

// Sets the last write of `path` itself (a link's own, not its target's) to `when`.
void set_written_at(const std::filesystem::path& path, WallClock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  // Drops the fraction of a second, which is harmless here because the cases lie an hour or more
  // from the cut-off.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // The first entry is the access time, the second the modification time, which is the one the
  // sweep reads.
  const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so no later flush can disturb a time
  // set afterwards.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(StaleUpdateFiles, OnlyOldRegularFilesNamedAsUpdatesGo) {
  qb::testing::TempDir root("stale-updates");
  const auto folder = root.path() / "image-folder";
  std::filesystem::create_directories(folder);
  // Read once, so the cut-off and the ages of all cases share one reference point.
  const auto now = WallClock::now();
  const auto sweep_before = now - kStaleUpdateAge;
  const auto old = now - 48h;

  enum class Kind { regular, directory, symlink };
  struct Case {
    const char* name;
    Kind kind;
    WallClock::time_point written;
    bool kept;
  };
  // Each kept row fails at least one condition. The directory and the link have valid names and
  // are old, so the file type alone saves them.
  const Case cases[] = {
      {".quillbox-update-0123abcd", Kind::regular, old, false},
      {".quillbox-update-89abcdef", Kind::regular, now, true},        // a download in progress
      {".quillbox-update-456789ab", Kind::regular, now - 23h, true},  // younger than the age
      {".quillbox-update-0123ABCD", Kind::regular, old, true},        // not a tag we draw
      {".quillbox-update-0123abc", Kind::regular, old, true},         // one digit short
      {".quillbox-update-0123abcde", Kind::regular, old, true},       // one digit long
      {".quillbox-update-0123abcd.part", Kind::regular, old, true},
      {"quillbox-update-0123abcd", Kind::regular, old, true},
      {"Quillbox.AppImage", Kind::regular, old, true},
      {".quillbox-update-deadbeef", Kind::directory, old, true},
      {".quillbox-update-feedface", Kind::symlink, old, true},
  };
  // The link points at an old file named like an update elsewhere: neither may go.
  const auto target = root.path() / ".quillbox-update-00000000";
  write_text(target, "elsewhere");
  set_written_at(target, old);
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    switch (c.kind) {
      case Kind::regular:
        write_text(path, "bytes");
        break;
      case Kind::directory:
        std::filesystem::create_directory(path);
        break;
      case Kind::symlink:
        std::filesystem::create_symlink(target, path);
        break;
    }
    // Comes after the creation, which would otherwise leave the current time on the entry.
    set_written_at(path, c.written);
  }

  // The count of one belongs to the first row, the only case marked as not kept.
  EXPECT_EQ(remove_stale_update_files(folder, sweep_before), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the link itself; following it would report on the target instead.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / c.name)), c.kept);
  }
  EXPECT_TRUE(std::filesystem::exists(target));
  // A second sweep finds nothing more, and a missing folder answers zero rather than failing.
  EXPECT_EQ(remove_stale_update_files(folder, sweep_before), 0u);
  EXPECT_EQ(remove_stale_update_files(root.path() / "missing", sweep_before), 0u);
}

TEST(StaleUpdateFiles, TheSweepKnowsTheNamesTheDownloadsUse) {
  qb::testing::TempDir folder("stale-updates");
  auto file = create_update_file(folder.path());
  ASSERT_TRUE(file) << file.error();
  // A fresh file would be kept as a download in progress, so it is aged past the limit first.
  set_written_at(file->name(), WallClock::now() - 48h);
  EXPECT_EQ(remove_stale_update_files(folder.path(), WallClock::now() - kStaleUpdateAge), 1u);
  EXPECT_FALSE(std::filesystem::exists(file->name()));
}

}  // namespace
}  // namespace qb::shell::updater
