/*
 * Pins the naming rules as tables of input and expected output, then checks the paths built from
 * them. The tables hold the edges of each rule: the cuts by characters and bytes, the order of
 * replacing and collapsing, and the length of an extension. The path tests join the same rules,
 * first with known results and then with every combination of a list of awkward names.
 */
#include "catalog/store/synced_file_layout.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qb::catalog {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SanitizePathSegment, Table) {
  struct Case {
    std::string input;
    std::string expected;
    const char* guards;  // the fault the case guards against
  };
  // Some literals are split because a hex escape would swallow the "b" that follows it, and the
  // NUL case passes its length because a plain literal would end at the NUL. In the case of 159
  // letters and " bbb", the collapsed space is character 160, so it survives the cut; trimming
  // happens before cutting and is not repeated.
  const std::vector<Case> cases = {
      {"Acme: Minis / Set 1", "Acme_ Minis _ Set 1", "forbidden characters kept or a separator let through"},
      {"  Big   Pack  ", "Big Pack", "white space runs and ends kept"},
      {".hidden", "hidden", "a hidden or metadata-like folder"},
      {"..", "_", "a parent-folder segment"},
      {"...", "_", "dots only"},
      {"", "_", "an empty segment"},
      {" \xe3\x80\x80  ", "_", "white space only becomes empty"},
      {" \t \n ", "_ _", "control characters replaced before white space is collapsed"},
      {"a.", "a.", "trailing dots changed"},
      {"a\tb", "a_b", "a tab taken for white space instead of a control character"},
      {std::string("a\0b", 3), "a_b", "a NUL byte cutting the name"},
      {"a\x7f"
       "b",
       "a\x7f"
       "b",
       "DEL is an ordinary character here"},
      {"a\xc2\x85"
       "b",
       "a b", "NEL is Unicode white space"},
      {"x\xe3\x80\x80y", "x y", "ideographic space is white space"},
      {"../../etc/passwd", "_.._etc_passwd", "climbing out through slashes"},
      {"..\\..\\win", "_.._win", "climbing out through backslashes"},
      {"Caf\xc3\xa9 \xe2\x98\x95", "Caf\xc3\xa9 \xe2\x98\x95", "non-ASCII characters lost"},
      {"bad\xff"
       "byte",
       "bad\xef\xbf\xbd"
       "byte",
       "an invalid UTF-8 byte passed into a file name"},
      {repeat("a", 200), repeat("a", 160), "over-long names kept"},
      {repeat("a", 159) + " bbb", repeat("a", 159) + " ", "a space at the cut trimmed"},
      {repeat("\xe6\xbc\xa2", 100), repeat("\xe6\xbc\xa2", 85), "a name longer than the file system allows"},
      {repeat(".", 170) + "x", "_", "dots only after the cut"},
  };
  for (const auto& c : cases) {
    // Puts the guarded fault into the failure message, as the rows have no names of their own.
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(sanitize_path_segment(c.input), c.expected);
  }
}

TEST(DownloadableFileName, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The extension limits are tried from both sides: one character is too short, eight are kept and
  // nine get ".zip". In "x.st\xc3\xa9" the last letter is not ASCII, so that ending does not count
  // as an extension either.
  const std::vector<Case> cases = {
      {"model.STL", "model.STL"},
      {"pack.tar.gz", "pack.tar.gz"},
      {"archive", "archive.zip"},
      {"notes.a", "notes.a.zip"},
      {"name.", "name..zip"},
      {"file.verylongext", "file.verylongext.zip"},
      {"name.tar_gz", "name.tar_gz.zip"},
      {"dir/name", "dir/name.zip"},
      {"dir.v2/name", "dir.v2/name.zip"},
      {"a\\b.c", "a\\b.c.zip"},
      {"   ", "download.zip"},
      {"", "download.zip"},
      {".stl", ".stl"},
      {"  x.12345678  ", "x.12345678"},
      {"x.123456789", "x.123456789.zip"},
      {"x.st\xc3\xa9", "x.st\xc3\xa9.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(downloadable_file_name(c.input), c.expected);
  }
}

TEST(DownloadableLocalPath, JoinsTheThreeSafeSegments) {
  const std::filesystem::path sync = "/data/library";
  EXPECT_EQ(downloadable_local_path(sync, "Acme", "Set 1", "minis"),
            std::filesystem::path("/data/library/Acme/Set 1/minis.zip"));
  // The ".zip" is added while the slash is still there, and only then does "dir/name.zip" become
  // one segment.
  EXPECT_EQ(downloadable_local_path(sync, "", " ", "dir/name"),
            std::filesystem::path("/data/library/_/_/dir_name.zip"));
  // ".stl" already counts as a name with an extension, so nothing is added; cleaning then takes
  // its leading dot.
  EXPECT_EQ(downloadable_local_path(sync, "P", "K", ".stl"), std::filesystem::path("/data/library/P/K/stl"));
  EXPECT_EQ(downloadable_local_path("/data/library/", "P", "K", "f.stl"),
            std::filesystem::path("/data/library/P/K/f.stl"));
}

TEST(DownloadableLocalPath, NeverLeavesTheSyncFolder) {
  const std::filesystem::path sync = "/data/library";
  // Eleven names in three positions give 1331 paths. The NUL needs its explicit length, or the
  // string would be empty.
  const std::vector<std::string> hostile = {
      "..", "../..", "/", "/etc", ".qb", "..\\..", std::string("\0", 1), repeat("../", 100), "\n", "~", "."};
  for (const auto& producer : hostile) {
    for (const auto& pack : hostile) {
      for (const auto& file : hostile) {
        auto path = downloadable_local_path(sync, producer, pack, file);
        // Cleaning turns even these names into plain segments, so a path is expected each time and
        // not a refusal.
        ASSERT_TRUE(path.has_value());
        const auto relative = path->lexically_relative(sync);
        SCOPED_TRACE(path->string());
        // Exactly three parts means that no name added a level or removed one.
        ASSERT_EQ(std::distance(relative.begin(), relative.end()), 3);
        for (const auto& part : relative) {
          EXPECT_NE(part.string().front(), '.');
          EXPECT_EQ(part.string().find('/'), std::string::npos);
          EXPECT_EQ(part.string().find('\0'), std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qb::catalog
