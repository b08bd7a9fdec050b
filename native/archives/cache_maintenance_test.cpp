/*
 * Builds extraction caches on disk and checks that measuring counts the bytes of their files and
 * that clearing removes them whole. The other temporary folder stands for everything outside the
 * sync folder, and whatever links lead there must survive. The last two tests build a very wide
 * and a very deep cache first and only then lower the descriptor limit, so the limit bears on the
 * walks and not on the set-up.
 */
#include "archives/cache_maintenance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
  // With `.qb` present but empty the clear gets one step further and finds the cache root missing
  // instead.
  std::filesystem::create_directories(sync.path() / ".qb");
  EXPECT_TRUE(clear_extraction_cache(sync.path()));
}

TEST_F(CacheMaintenance, CountsFilesInNestedFoldersButNeverFollowsOrCountsLinks) {
  write_file(cache / "P" / "O" / "a.zip" / "ten", std::string(10, 'x'));
  write_file(cache / "P" / "O" / "a.zip" / "STL" / "deep" / "twenty", std::string(20, 'x'));
  write_file(elsewhere.path() / "big", std::string(100000, 'x'));
  std::filesystem::create_directory_symlink(elsewhere.path(), cache / "P" / "linked-folder");
  std::filesystem::create_symlink(elsewhere.path() / "big", cache / "P" / "linked-file");
  // 10 + 20 bytes: neither the 100,000 behind the links nor the links' own sizes are added.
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
    // Takes away the link of the round before without following it; the second round needs the
    // name `.qb` itself free.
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

// Lowers the process's descriptor limit while it lives, so a walk that holds one descriptor per
// folder shows up here and not only on a machine whose limit is the usual 1,024.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit moves, and never above the hard one, which the system would refuse; the
    // untouched hard limit lets the destructor raise it again.
    lowered.rlim_cur = std::min(limit, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(CacheMaintenance, ManySiblingFoldersAllCount) {
  constexpr int kFolders = 3000;
  for (int i = 0; i < kFolders; ++i) write_file(cache / "P" / std::to_string(i) / "f", "x");
  // 3,000 siblings against 256 descriptors: a walk that kept one open for each folder would run
  // out and count too little.
  FewDescriptors few(256);
  EXPECT_EQ(extraction_cache_size(sync.path()), static_cast<std::uint64_t>(kFolders));
  EXPECT_TRUE(clear_extraction_cache(sync.path()));
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(CacheMaintenance, AnyDepthIsCountedAndCleared) {
  // Deeper than the descriptor limit, and longer as a path than the system takes in one call.
  constexpr int kLevels = 1100;
  std::filesystem::create_directories(cache);
  // Goes down by descriptor, one level at a time: 1,100 times "/level" is 6,600 bytes, more than
  // Linux's 4,096 for one path.
  int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "level", 0755), 0);
    const int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    // True for levels 0, 100 and so on to 1000, which makes 11 files of 7 bytes, 77 in all;
    // `kLevels / 100` below is the same 11.
    if (level % 100 == 0) {
      const int file = ::openat(fd, "seven", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::write(file, "1234567", 7), 7);
      ::close(file);
    }
  }
  ::close(fd);
  FewDescriptors few(256);
  EXPECT_EQ(extraction_cache_size(sync.path()), 7u * (kLevels / 100));
  auto cleared = clear_extraction_cache(sync.path());
  EXPECT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(std::filesystem::exists(cache));
}

}  // namespace
}  // namespace qb::archives
