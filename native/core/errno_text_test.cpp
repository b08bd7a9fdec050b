/*
 * Checks the texts for known and unknown errno values, then has eight threads ask at once to show
 * that none receives another's text.
 */
#include "core/errno_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace qb {
namespace {

TEST(ErrnoText, GivesTheSystemsText) {
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "No such file or directory"},
      {EEXIST, "File exists"},
      {EACCES, "Permission denied"},
      {ENOSPC, "No space left on device"},
      {ELOOP, "Too many levels of symbolic links"},
      {99999, "Unknown error 99999"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(errno_text(error), text);
  }
}

TEST(ErrnoText, ThreadsAskingAtOnceEachGetTheirOwnText) {
  // Unknown values are the ones a shared buffer would be written for.
  std::vector<std::jthread> threads;
  threads.reserve(8);
  // One slot per thread, sized before they start, so the counts need no lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      // Values 100000 to 100007 give each thread a different text, so a mix-up counts as wrong.
      const int error = 100000 + t;
      const std::string expected = "Unknown error " + std::to_string(error);
      for (int i = 0; i < 2000; ++i) wrong[static_cast<std::size_t>(t)] += errno_text(error) != expected;
    });
  }
  // Destroying a `jthread` joins it, so every count is final before it is read.
  threads.clear();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace qb
