#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <utility>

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

TEST(ThreadPool, ATaskWhoseCapturesSpawnWhenDestroyedDoesNotDeadlock) {
  struct SpawnOnDestroy {
    ThreadPool* pool;
    std::atomic<int>* done;
    SpawnOnDestroy(ThreadPool* p, std::atomic<int>* d) : pool(p), done(d) {}
    SpawnOnDestroy(SpawnOnDestroy&& other) noexcept
        : pool(std::exchange(other.pool, nullptr)), done(other.done) {}
    ~SpawnOnDestroy() {
      if (pool) pool->spawn([d = done] { d->fetch_add(1); });
    }
  };
  std::atomic<int> done{0};
  {
    ThreadPool pool(2);
    pool.spawn([guard = std::make_shared<SpawnOnDestroy>(&pool, &done)] {});
  }
  EXPECT_EQ(done.load(), 1);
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
