#include "archives/cache_maintenance.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::archives {
namespace testing = zip::testing;
namespace {

using testing::write_file;

class CacheMaintenance : public ::testing::Test {
 protected:
  qb::testing::TempDir sync;
  qb::testing::TempDir elsewhere;
  std::filesystem::path cache = sync.path() / ".qb" / "extracted";
};

TEST_F(CacheMaintenance, NoCacheMeasuresZeroAndClearsWithoutError) {
  EXPECT_EQ(extraction_cache_size(sync.path()), 0u);
  EXPECT_TRUE(clear_extraction_cache(sync.path()));
  std::filesystem::create_directories(sync.path() / ".qb");
  EXPECT_TRUE(clear_extraction_cache(sync.path()));
}

TEST_F(CacheMaintenance, CountsFilesInNestedFoldersButNeverFollowsOrCountsLinks) {
  write_file(cache / "P" / "O" / "a.zip" / "ten", std::string(10, 'x'));
  write_file(cache / "P" / "O" / "a.zip" / "STL" / "deep" / "twenty", std::string(20, 'x'));
  write_file(elsewhere.path() / "big", std::string(100000, 'x'));
  std::filesystem::create_directory_symlink(elsewhere.path(), cache / "P" / "linked-folder");
  std::filesystem::create_symlink(elsewhere.path() / "big", cache / "P" / "linked-file");
  EXPECT_EQ(extraction_cache_size(sync.path()), 30u);

  ASSERT_TRUE(clear_extraction_cache(sync.path()));
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::exists(sync.path() / ".qb"));
  EXPECT_EQ(testing::read_file(elsewhere.path() / "big").size(), 100000u) << "links removed, not followed";
}

TEST_F(CacheMaintenance, ALinkedCacheRootOrMetadataFolderLeadsNowhereElse) {
  write_file(elsewhere.path() / "keep", "keep");
  struct Case {
    std::string name;
    std::filesystem::path link;
  } cases[] = {{"cache root", cache}, {"metadata folder", sync.path() / ".qb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(sync.path() / ".qb");
    std::filesystem::create_directories(c.link.parent_path());
    std::filesystem::create_directory_symlink(elsewhere.path(), c.link);
    EXPECT_EQ(extraction_cache_size(sync.path()), 0u);
    // Refusing the link or removing only the link both keep what lies behind it.
    (void)clear_extraction_cache(sync.path());
    remove_extraction_cache_at_exit(sync.path());
    EXPECT_EQ(testing::read_file(elsewhere.path() / "keep"), "keep");
  }
}

}  // namespace
}  // namespace qb::archives
