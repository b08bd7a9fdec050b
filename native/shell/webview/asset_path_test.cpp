/*
 * Checks the asset path rules against real files and links in a temporary folder. The fixture
 * builds the tree anew for each of its tests, and its encode helper turns a disk path into the URL
 * form that resolve_asset_file takes. One test covers the paths that are served, one the refusals
 * with their error codes, and the last the escape decoder alone, which needs no files.
 */
#include "shell/webview/asset_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"

namespace qb::shell::webview {
namespace {

namespace fs = std::filesystem;

// A sync folder with a file, a nested extracted file, a folder beside it whose name starts the
// same, and links pointing in and out.
class AssetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = base_ / "sync";
    fs::create_directories(root_ / ".qb" / "extracted" / "pack");
    fs::create_directories(base_ / "sync-other");
    write(root_ / "model one.stl");
    write(root_ / ".qb" / "extracted" / "pack" / "readme.txt");
    write(base_ / "sync-other" / "secret.txt");
    write(base_ / "outside.txt");
    // The target exists, so realpath succeeds on this link and the refusal has to come from the
    // comparison with the root.
    fs::create_symlink(base_ / "outside.txt", root_ / "link-out.txt");
    fs::create_symlink(root_ / "model one.stl", root_ / "link-in.stl");
  }

  // The temporary stream closes at the end of the statement, so the file is complete on return.
  static void write(const fs::path& p) { std::ofstream(p) << "x"; }
  static std::string encode(const std::string& path) {
    // The leading slash stays plain while the path's own slashes are escaped: "/tmp/a" becomes
    // "/%2Ftmp%2Fa", which decodes to "//tmp/a" and so exercises the removal of the extra slash.
    std::string out = "/";
    for (const char raw : path) {
      // std::isalnum is undefined for negative values, which a plain char above 0x7F can have.
      const auto c = static_cast<unsigned char>(raw);
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        // Room for '%', two hex digits and the closing NUL.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  qb::testing::TempDir dir_{"asset"};
  // Members are initialised in declaration order, so dir_ must stand before base_, which reads its
  // path; root_ is filled in SetUp.
  fs::path base_ = dir_.path(), root_;
};

TEST_F(AssetPathTest, ServesRegularFilesInsideTheSyncFolder) {
  const fs::path inside[] = {root_ / "model one.stl", root_ / ".qb" / "extracted" / "pack" / "readme.txt"};
  for (const auto& p : inside) {
    SCOPED_TRACE(p);
    auto got = resolve_asset_file(encode(p.string()), root_.string());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, p.string());
  }
  // A link that stays inside is served as its target.
  auto link = resolve_asset_file(encode((root_ / "link-in.stl").string()), root_.string());
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, (root_ / "model one.stl").string());
}

TEST_F(AssetPathTest, RefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string url_path;
    const char* error;
  };
  const Case cases[] = {
      {"a file elsewhere on the disk", encode((base_ / "outside.txt").string()), "asset_not_allowed"},
      // A sibling whose name starts like the sync folder is not inside it.
      {"a folder sharing the prefix", encode((base_ / "sync-other" / "secret.txt").string()),
       "asset_not_allowed"},
      {"dot-dot out of the folder", encode((root_ / ".." / "outside.txt").string()), "asset_not_allowed"},
      {"a link leading out", encode((root_ / "link-out.txt").string()), "asset_not_allowed"},
      {"the folder itself", encode(root_.string()), "asset_not_allowed"},
      {"a folder inside", encode((root_ / ".qb").string()), "asset_not_allowed"},
      {"an encoded NUL cutting the path", encode((root_ / "model one.stl").string()) + "%00.png",
       "asset_not_allowed"},
      {"a malformed escape", "/%2", "asset_not_allowed"},
      {"a relative path", "model%20one.stl", "asset_not_allowed"},
      {"a missing file", encode((root_ / "gone.stl").string()), "asset_not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_asset_file(c.url_path, root_.string());
    // The value is streamed only when the assertion fails, which is when got holds one.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), c.error);
  }
  // Without a configured folder nothing is served.
  EXPECT_FALSE(resolve_asset_file(encode((root_ / "model one.stl").string()), ""));
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  EXPECT_EQ(percent_decode("%2Fa%20b%c3%a9"), "/a b\xc3\xa9");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("%00"));
}

}  // namespace
}  // namespace qb::shell::webview
