/*
 * Exercises the release checks from comment text to refusal message, and the file name taken from
 * an address. Refusals are compared as whole strings, so a change of wording or of the order of
 * the checks shows up here.
 */
#include "shell/updater/signed_release.hpp"

#include <gtest/gtest.h>

namespace qb::shell::updater {
namespace {

TEST(SignedRelease, TheTrustedCommentMustNameTheOfferedNewerReleaseAndItsFile) {
  // The running version and the address stay fixed, so each case varies just the comment and the
  // offered version.
  const SemVer running = *parse_semver("0.2.0");
  const std::string url = "https://releases.example/quillbox/quillbox-0.3.0.AppImage";
  struct Case {
    const char* comment;
    const char* offered;
    const char* refusal;  // null: accepted
  };
  // Some rows fix an order or an edge. The row offering 9.9.9 breaks two rules at once and must
  // report "not newer", which is tested before the offered version. In "version: 0.3.0" the space
  // ends the word, so the field is empty, and in "version: version:0.3.0" that empty first field
  // still counts as the one seen.
  const Case cases[] = {
      {"version:0.3.0 file:quillbox-0.3.0.AppImage", "0.3.0", nullptr},
      // Fields in any order, among minisign's own, separated by tabs or runs of spaces.
      {"timestamp:1700000000\tfile:quillbox-0.3.0.AppImage\tversion:0.3.0\thashed", "0.3.0", nullptr},
      {"  file:quillbox-0.3.0.AppImage   version:v0.3.0 ", "v0.3.0", nullptr},
      {"version:0.3.0+build.7 file:quillbox-0.3.0.AppImage", "0.3.0", nullptr},
      {"version:0.2.0 file:quillbox-0.3.0.AppImage", "0.3.0",
       "the signed version 0.2.0 is not newer than 0.2.0"},
      {"version:0.1.0 file:quillbox-0.3.0.AppImage", "9.9.9",
       "the signed version 0.1.0 is not newer than 0.2.0"},
      {"version:0.3.0-rc.1 file:quillbox-0.3.0.AppImage", "0.3.0",
       "the signed version 0.3.0-rc.1 is not the offered 0.3.0"},
      {"version:0.3.0 file:quillbox-0.3.0.AppImage", "latest",
       "the signed version 0.3.0 is not the offered latest"},
      {"timestamp:1700000000\tfile:quillbox-0.3.0.AppImage", "0.3.0", "the signature names no version"},
      {"version: 0.3.0 file:quillbox-0.3.0.AppImage", "0.3.0", "the signature names no version"},
      {"Version:0.3.0 file:quillbox-0.3.0.AppImage", "0.3.0", "the signature names no version"},
      {"version: version:0.3.0 file:quillbox-0.3.0.AppImage", "0.3.0", "the signature names no version"},
      {"version:0.3.0", "0.3.0", "the signature names no file"},
      {"version:0.3.0 file:quillbox-0.1.0.AppImage", "0.3.0",
       "the signature is for quillbox-0.1.0.AppImage, not quillbox-0.3.0.AppImage"},
      // A repeated field cannot replace the one checked first.
      {"version:0.1.0 version:0.3.0 file:quillbox-0.3.0.AppImage", "0.3.0",
       "the signed version 0.1.0 is not newer than 0.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto checked = check_signed_release(c.comment, running, "0.2.0", c.offered, url);
    // A null refusal stands for acceptance; the error text is printed only if the check failed
    // after all.
    if (!c.refusal) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // Must hold before error() is read on the next line.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

TEST(SignedRelease, TheDownloadedFileIsTheLastSegmentOfTheAddressPath) {
  // An address ending in a slash or without a path gives an empty name, which cannot equal a
  // signed file name because an empty one is refused earlier.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.example/a/b/q.AppImage", "q.AppImage"},
      {"https://h.example/q.AppImage?token=1#x", "q.AppImage"},
      {"https://h.example/dir/", ""},
      {"https://h.example", ""},
      {"https://h.example?q=/evil.AppImage", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(release_file_name(url), name) << url;
}

}  // namespace
}  // namespace qb::shell::updater
