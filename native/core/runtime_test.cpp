#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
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
  // Each task waits until all four have started: a pool that queued them behind each other would
  // hang here. They can only all be waiting at once on four threads of their own.
  std::latch all_started(4);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  ThreadPool pool(8);  // destroyed first: it waits for the tasks still using the rest
  for (int i = 0; i < 4; ++i) {
    pool.spawn([&] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      all_started.arrive_and_wait();
    });
  }
  all_started.wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.size(), 4u);
}

TEST(ThreadPool, RunsEveryTaskWhenTheSystemRefusesThreads) {
  struct Case {
    const char* why;
    int refusals;  // how many thread starts fail before they succeed again
  };
  const Case cases[] = {{"every thread refused", 1000}, {"the first thread refused", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<int> done{0};
    auto refusals = std::make_shared<std::atomic<int>>(c.refusals);
    {
      ThreadPool pool(2, [refusals](std::function<void()> body) {
        if (refusals->fetch_sub(1) > 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(body)).detach();
      });
      for (int i = 0; i < 5; ++i) pool.spawn([&] { done.fetch_add(1); });
    }  // waits for nothing that was never started
    EXPECT_EQ(done.load(), 5);
  }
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
