/*
 * Exercises the life of a temporary file against a real folder: written and committed over an
 * older file, dropped without a commit, created while its name is taken, and failing. The name
 * callback is the tests' way in, since it lets them record the tag, count the draws or force a
 * name that exists. What counts is mostly what the folder holds afterwards, so several tests end
 * the file's scope first and then list or read what is left.
 */
#include "core/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "testing/temp_dir.hpp"

namespace qb {
namespace {

std::string contents_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The folder of a test, open for the *at calls.
class TemporaryFileTest : public ::testing::Test {
 protected:
  // `dir_` is declared before `folder_` and so is constructed first; swapping the two would open a
  // path that is not there yet.
  TemporaryFileTest() : folder_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~TemporaryFileTest() override { ::close(folder_); }

  testing::TempDir dir_;
  int folder_;
};

TEST_F(TemporaryFileTest, ACommittedFileReplacesItsTargetWhole) {
  // The lengths take part of one 64-bit draw, exactly one, and one and a quarter.
  for (const std::size_t digits : {std::size_t{8}, std::size_t{16}, std::size_t{20}}) {
    SCOPED_TRACE(digits);
    // Written anew each round, because the round before left "new bytes" under this name.
    std::ofstream(dir_.path() / "model.stl") << "old";
    std::string tag_seen;
    auto file = TemporaryFile::create(folder_, digits, [&](std::string_view tag) {
      // Copied, as the view points into a string that is gone once the name has been made.
      tag_seen = tag;
      return "model.stl." + std::string(tag) + ".tmp";
    });
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(tag_seen.size(), digits);
    EXPECT_EQ(tag_seen.find_first_not_of("0123456789abcdef"), std::string::npos) << tag_seen;
    ASSERT_TRUE(file->write_all("new bytes"));
    ASSERT_TRUE(file->sync());
    EXPECT_EQ(contents_of(dir_.path() / "model.stl"), "old")
        << "nothing shows under the name before the commit";
    ASSERT_TRUE(file->commit("model.stl"));
    EXPECT_EQ(contents_of(dir_.path() / "model.stl"), "new bytes");
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"model.stl"});
  }
}

TEST_F(TemporaryFileTest, AFileNotCommittedIsRemovedWhetherOpenOrClosed) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    {
      // The inner block ends the file's life before the folder is checked for being empty.
      auto file =
          TemporaryFile::create(folder_, 8, [](std::string_view tag) { return std::string(tag) + ".tmp"; });
      ASSERT_TRUE(file) << file.error();
      ASSERT_TRUE(file->write_all("partial"));
      EXPECT_EQ(names_in(dir_.path()).size(), 1u);
      if (closed) {
        ASSERT_TRUE(file->close());
      }
      // A moved-from file leaves the removal to the one it moved to.
      TemporaryFile moved(std::move(*file));
      EXPECT_EQ(names_in(dir_.path()).size(), 1u);
    }
    EXPECT_TRUE(names_in(dir_.path()).empty());
  }
}

TEST_F(TemporaryFileTest, ANameThatIsTakenIsNeverOpenedButDrawnAgain) {
  const testing::TempDir outside("outside");
  const auto victim = outside.path() / "victim";
  struct Case {
    const char* name;
    void (*take)(const std::filesystem::path& name, const std::filesystem::path& victim);
  };
  const Case cases[] = {
      {"another writer's file", [](const std::filesystem::path& name,
                                   const std::filesystem::path&) { std::ofstream(name) << "theirs"; }},
      {"a link to a file elsewhere",
       [](const std::filesystem::path& name, const std::filesystem::path& elsewhere) {
         // Exclusive creation does not follow a link in the last place of the path: the link
         // itself counts as a taken name, whether or not its target exists.
         std::filesystem::create_symlink(elsewhere, name);
       }},
      {"a link to nothing yet",
       [](const std::filesystem::path& name, const std::filesystem::path& elsewhere) {
         std::filesystem::create_symlink(elsewhere.string() + "-new", name);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    // The fixture's `folder_` still refers to the directory just removed, so the new one of the
    // same path needs a descriptor of its own.
    const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::ofstream(victim) << "theirs";
    c.take(dir_.path() / "taken.tmp", victim);
    int draws = 0;
    {
      auto file = TemporaryFile::create(folder, 8, [&](std::string_view tag) {
        // The first draw returns the taken name and the second a free one, hence the two draws
        // expected below.
        return ++draws == 1 ? std::string("taken.tmp") : "fresh." + std::string(tag) + ".tmp";
      });
      ASSERT_TRUE(file) << file.error();
      EXPECT_EQ(draws, 2);
      EXPECT_TRUE(file->name().starts_with("fresh.")) << file->name();
      ASSERT_TRUE(file->write_all("mine"));
    }
    EXPECT_EQ(contents_of(victim), "theirs");
    EXPECT_FALSE(std::filesystem::exists(victim.string() + "-new"));
    // Either the link is still a link or the other writer's file still holds its bytes; a file of
    // ours put in its place would be neither.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "taken.tmp") ||
                contents_of(dir_.path() / "taken.tmp") == "theirs");
    ::close(folder);
  }
}

TEST_F(TemporaryFileTest, FailuresCarryTheSystemsText) {
  std::ofstream(dir_.path() / "taken.tmp") << "theirs";
  int draws = 0;
  auto every_name_taken = TemporaryFile::create(folder_, 8, [&](std::string_view) {
    ++draws;
    return std::string("taken.tmp");
  });
  ASSERT_FALSE(every_name_taken);
  EXPECT_EQ(every_name_taken.error(), "File exists");
  EXPECT_EQ(draws, 16) << "a name taken by chance is drawn again, but not for ever";

  // With AT_FDCWD the name is a whole path. A missing folder is not a taken name, so creation
  // gives up at the first attempt.
  auto no_folder = TemporaryFile::create(AT_FDCWD, 8, [&](std::string_view tag) {
    return (dir_.path() / "missing" / (std::string(tag) + ".tmp")).string();
  });
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No such file or directory");

  auto file =
      TemporaryFile::create(folder_, 8, [](std::string_view tag) { return std::string(tag) + ".tmp"; });
  ASSERT_TRUE(file) << file.error();
  // An absolute final name makes the rename ignore the folder descriptor, so the missing folder is
  // what fails it.
  auto onto_folder = file->commit((dir_.path() / "missing" / "model.stl").string());
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "No such file or directory");
  // The two names are "taken.tmp" and the uncommitted file, which keeps its name after the failed
  // rename and is removed when `file` goes out of scope.
  EXPECT_EQ(names_in(dir_.path()).size(), 2u) << "a failed commit leaves the file to be removed";
}

}  // namespace
}  // namespace qb
