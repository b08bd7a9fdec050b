/*
 * Pins down how version texts are ordered and which ones the parser turns away. Each pair is
 * compared in both directions, so a comparison that merely answers "less" cannot pass.
 */
#include "shell/updater/semver.hpp"

#include <gtest/gtest.h>

namespace qb::shell::updater {
namespace {

TEST(SemVer, PrecedenceFollowsTheVersioningRules) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"0.1.0", "0.1.1"},
      {"0.1.9", "0.1.10"},
      {"0.9.0", "0.10.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.1.0", "v0.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto lower = parse_semver(c.lower), higher = parse_semver(c.higher);
    // Stops the test here when either text fails to parse, since the comparisons below dereference
    // both results.
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(compare_semver(*lower, *higher), 0);
    EXPECT_GT(compare_semver(*higher, *lower), 0);
  }
  // Build metadata takes no part in precedence: the two texts differ, yet neither version is
  // newer.
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3")), 0);
}

TEST(SemVer, MalformedVersionsAreRefused) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "1..3", " 1.2.3", "1.2.3-a..b", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semver(text));
  }
}

}  // namespace
}  // namespace qb::shell::updater
