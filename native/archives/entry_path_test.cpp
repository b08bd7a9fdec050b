/*
 * Feeds entry paths to the lookup and compares the cleaned name or the exact error text, covering
 * both sides of the length limit: 255 bytes pass and 256 fail.
 */
#include "archives/entry_path.hpp"

#include <gtest/gtest.h>

namespace qb::archives {
namespace {

// "..model/x..y" stays as it is because only a component that is exactly ".." counts as traversal.
TEST(EntryLookupName, DropsDotAndEmptyComponentsWithEitherSeparator) {
  struct Case {
    std::string entry, lookup;
  } cases[] = {
      {"STL/model.stl", "STL/model.stl"},
      {"./STL//model.stl", "STL/model.stl"},
      {"STL\\model.stl", "STL/model.stl"},
      {"a/./b/", "a/b"},
      {"model.stl", "model.stl"},
      {"..model/x..y", "..model/x..y"},
      {std::string(255, 'n'), std::string(255, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto lookup = entry_lookup_name(c.entry);
    ASSERT_TRUE(lookup) << lookup.error();
    EXPECT_EQ(*lookup, c.lookup);
  }
}

TEST(EntryLookupName, RefusesHostilePathsWithTheGivenPathInTheText) {
  using namespace std::string_literals;
  // The `s` suffix keeps what follows the NUL byte; a plain literal would end there and arrive as
  // a harmless "a". "/../x" breaks two rules and pins down which is reported.
  struct Case {
    std::string entry, prefix;
  } cases[] = {
      {"/x", "absolute zip entry path rejected: "},
      {"\\x", "absolute zip entry path rejected: "},
      {"C:\\x", "absolute zip entry path rejected: "},
      {"C:x", "absolute zip entry path rejected: "},
      {"\\\\server\\share\\x", "absolute zip entry path rejected: "},
      {"\\\\?\\C:\\x", "absolute zip entry path rejected: "},
      {"/../x", "absolute zip entry path rejected: "},
      {"a\0/../../etc/passwd"s, "absolute zip entry path rejected: "},
      {"../x", "path traversal in zip entry rejected: "},
      {"a/../b", "path traversal in zip entry rejected: "},
      {"a\\..\\..\\b", "path traversal in zip entry rejected: "},
      {"", "empty zip entry path rejected: "},
      {".", "empty zip entry path rejected: "},
      {"./", "empty zip entry path rejected: "},
      {"STL/" + std::string(256, 'n'), "zip entry name too long: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto lookup = entry_lookup_name(c.entry);
    ASSERT_FALSE(lookup);
    // The text ends with the path as given, backslashes and NUL included, not with a cleaned form.
    EXPECT_EQ(lookup.error(), c.prefix + c.entry);
  }
}

}  // namespace
}  // namespace qb::archives
