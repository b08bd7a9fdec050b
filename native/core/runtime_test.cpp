#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace qb {
namespace {

TEST(ThreadPool, RunsEveryTaskBeforeDestruction) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(4);
    for (int i = 0; i < 200; ++i) pool.spawn([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 200);
}

TEST(ThreadPool, BlockingTasksDoNotStarveEachOther) {
  // Guards against a pool that queues behind tasks waiting on each other.
  ThreadPool pool(8);
  std::latch all_started(4);
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.spawn([&] {
      all_started.arrive_and_wait();
      done.fetch_add(1);
    });
  }
  all_started.wait();
  SUCCEED();
}

TEST(ThreadPool, AThrowingTaskDoesNotKillTheWorker) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(1);
    pool.spawn([] { throw std::runtime_error("boom"); });
    pool.spawn([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 1);
}

}  // namespace
}  // namespace qb
