/*
 * Builds a sync folder with allowed and refused kinds of files and checks for each path what
 * reaches the opener. A recording opener stands in for the desktop, so nothing is launched.
 */
#include "archives/open_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::archives {
namespace testing = zip::testing;
namespace {

class RecordingOpener : public FileOpener {
 public:
  Status open(const std::string& path) override {
    opened.push_back(path);
    if (refuse) return fail("no application");
    return {};
  }
  // Filled even when `refuse` is set, so it shows what was attempted, not what succeeded.
  std::vector<std::string> opened;
  bool refuse = false;
};

TEST(OpenFile, OpensOnlyPlainFilesAndFoldersInsideTheSyncFolder) {
  qb::testing::TempDir sync, elsewhere;
  const auto& s = sync.path();
  testing::write_file(s / "P" / "Pack" / "model.stl", "x");
  testing::write_file(s / ".qb" / "extracted" / "P" / "O" / "a.zip" / "photo.jpg", "x");
  testing::write_file(s / "P" / "run.sh", "#!/bin/sh");
  ::chmod((s / "P" / "run.sh").c_str(), 0755);
  // The capital letter checks that the suffix is matched without regard to case.
  testing::write_file(s / "P" / "app.Desktop", "[Desktop Entry]");
  testing::write_file(elsewhere.path() / "outside.txt", "x");
  std::filesystem::create_symlink(elsewhere.path() / "outside.txt", s / "P" / "link.txt");
  ::mkfifo((s / "P" / "pipe").c_str(), 0644);

  struct Case {
    // The path with two ".." steps climbs from "P" to the parent of the sync folder and down into
    // `elsewhere`, so its text starts inside the sync folder while its target lies outside.
    std::filesystem::path path;
    std::string error;  // empty: opened
  } cases[] = {
      {s / "P" / "Pack" / "model.stl", ""},
      {s / ".qb" / "extracted" / "P" / "O" / "a.zip" / "photo.jpg", ""},
      {s / "P" / "Pack", ""},
      {s / "P" / "run.sh", "unauthorized_path"},
      {s / "P" / "app.Desktop", "unauthorized_path"},
      {s / "P" / "pipe", "unauthorized_path"},
      {s / "P" / "link.txt", "unauthorized_path"},
      {elsewhere.path() / "outside.txt", "unauthorized_path"},
      {s / "P" / ".." / ".." / elsewhere.path().filename() / "outside.txt", "unauthorized_path"},
      {s / "P" / "missing.stl", "unauthorized_path"},
      {"relative/model.stl", "unauthorized_path"},
      {"", "unauthorized_path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new recorder for each case, so `opened` holds this case's calls alone.
    RecordingOpener opener;
    auto opened = open_file(c.path.string(), s, opener);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error();
      // The opener has to receive the resolved path, not the text that was passed in.
      EXPECT_EQ(opener.opened, std::vector<std::string>{std::filesystem::canonical(c.path).string()});
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.error);
      EXPECT_TRUE(opener.opened.empty());
    }
  }

  RecordingOpener opener;
  EXPECT_EQ(open_file((s / "P" / "Pack" / "model.stl").string(), std::nullopt, opener).error(),
            "unauthorized_path")
      << "no configured folder";
  // The same file was accepted above, so the failure now comes from the opener and carries the
  // "open_file: " prefix.
  opener.refuse = true;
  EXPECT_EQ(open_file((s / "P" / "Pack" / "model.stl").string(), s, opener).error(),
            "open_file: no application");
}

}  // namespace
}  // namespace qb::archives
