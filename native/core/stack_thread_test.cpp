/*
 * Checks that work run on a thread of its own hands back its value or error unchanged, and that
 * whatever it throws arrives as an error text.
 */
#include "core/stack_thread.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace qb {
namespace {

constexpr std::size_t kStack = std::size_t{8} * 1024 * 1024;

TEST(RunWithStack, GivesBackTheResultOrWhatTheWorkThrew) {
  EXPECT_EQ(run_with_stack<int>(kStack, [] { return Result<int>(7); }), Result<int>(7));
  EXPECT_EQ(run_with_stack<int>(kStack, [] { return Result<int>(fail("no page")); }),
            Result<int>(fail("no page")));
  // Thrown on the thread these ended the process.
  EXPECT_EQ(run_with_stack<int>(kStack, []() -> Result<int> { throw std::runtime_error("bad table"); }),
            Result<int>(fail("exception: bad table")));
  EXPECT_EQ(run_with_stack<int>(kStack, []() -> Result<int> { throw std::bad_alloc(); }),
            Result<int>(fail("exception: std::bad_alloc")));
  // An int is no std::exception, so it reaches the catch-all handler, which has no text to pass
  // on.
  EXPECT_EQ(run_with_stack<int>(kStack, []() -> Result<int> { throw 3; }),
            Result<int>(fail("exception: unknown")));
}

}  // namespace
}  // namespace qb
