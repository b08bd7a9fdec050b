/*
 * Checks that the listing and the lookup agree on which archive entries are served, and under
 * which path. The first test feeds stored names straight to the path rule. The other two write a
 * small archive into a temporary folder, open it with the real reader and compare what is listed
 * with what is found. Expected indexes are positions in the fixture list counted from 0, so
 * inserting or reordering an entry changes them.
 */
#include "zip/served_entries.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::zip {
namespace {

TEST(ServedEntryPath, SeparatorsDotsAndNamesNoRequestReaches) {
  // The NUL case passes its length of 8, since a string built from the literal alone would end
  // after "nul". The last row pairs with the 255-byte name above: the limit is per component, so
  // 256 bytes fail below a folder too.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Model\\part.stl", "Model/part.stl"},
      {"//a//b.txt", "a/b.txt"},
      {"/etc/passwd", "etc/passwd"},
      {"./dot/x.stl", "dot/x.stl"},
      {"a/./b/.\\c.stl", "a/b/c.stl"},
      {"readme.txt", "readme.txt"},
      {"...", "..."},
      {"caf\xE9.stl", "caf\xEF\xBF\xBD.stl"},
      {std::string(255, 'n'), std::string(255, 'n')},
      // refused by extraction, so never listed
      {"..\\..\\evil.stl", std::nullopt},
      {"a/../b.stl", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"./.", std::nullopt},
      {"\\/\\", std::nullopt},
      {"", std::nullopt},
      {"dir/", std::nullopt},
      {"dir\\", std::nullopt},
      {"C:\\z.stl", std::nullopt},
      {"/c:/z.stl", std::nullopt},
      {std::string("nul\0.stl", 8), std::nullopt},
      {"a/" + std::string(256, 'n'), std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(served_entry_path(name), expected);
  }
}

TEST(ServedEntries, EachPathOnceWithTheEntryTheLookupFinds) {
  using testing::file;
  qb::testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  testing::write_file(path, testing::zip_bytes({
                                file("./dup.stl", "1"),  // served: the first of its path
                                file("dup.stl", "2"),    // served: stored exactly as its path
                                file("dup.stl", "3"),    // a later copy of the same name
                                file("x//y.stl", "4"),   // served: the first of its path
                                file("x\\y.stl", "5"),   //
                                file("lock.stl", "6").flagged_encrypted(),
                                file("a/../b.stl", "7"),
                            }));
  auto reader = open_zip_archive(path.string());
  ASSERT_TRUE(reader);
  std::vector<std::pair<std::string, std::uint64_t>> listed;
  for (const auto& served : served_entries(**reader)) listed.emplace_back(served.path, served.entry->index);
  // "dup.stl" resolves to index 1, not 0, because a name stored exactly as the path beats the
  // earlier "./dup.stl". Neither spelling of "x/y.stl" is exact, so the first one, index 3, wins.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint64_t>>{{"dup.stl", 1}, {"x/y.stl", 3}}));
  for (const auto& [text, index] : listed) {
    SCOPED_TRACE(text);
    const auto* found = find_served_entry(**reader, text);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index, index);
  }
}

TEST(ServedEntries, AFileWhosePathIsAlsoAFolderOfServedFilesIsNotServed) {
  using testing::file;
  qb::testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  testing::write_file(path, testing::zip_bytes({
                                file("x", "1"),
                                file("x/y.stl", "2"),
                                file("e", "3"),  // served: nothing is served below it
                                file("e/lock.stl", "4").flagged_encrypted(),
                                file("e/../up.stl", "5"),
                                file("f", "6"),  // served: "f" is no folder of "fg"
                                file("fg/h.stl", "7"),
                            }));
  auto reader = open_zip_archive(path.string());
  ASSERT_TRUE(reader);
  std::vector<std::string> listed;
  for (const auto& served : served_entries(**reader)) listed.push_back(served.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"x/y.stl", "e", "f", "fg/h.stl"}));
  // "e" is no folder here: the entries stored below it are encrypted or hold a ".." component, so
  // neither is served.
  const std::pair<const char*, bool> folders[] = {{"x", true}, {"e", false}, {"f", false}, {"fg", true}};
  for (const auto& [text, folder] : folders) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_served_folder(**reader, text), folder);
    // For these four names the lookup is null exactly when the name is a folder: "x" loses its own
    // file to the folder, and "fg" has no file entry at all.
    EXPECT_EQ(find_served_entry(**reader, text) == nullptr, folder);
  }
}

}  // namespace
}  // namespace qb::zip
