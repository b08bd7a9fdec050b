#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/cancellation.hpp"

namespace qb {

// A pool of threads that grows on demand up to `max_threads` and lets idle threads go after a
// while. Tasks queue when every thread is busy and the limit is reached.
class ThreadPool {
 public:
  // Starts a detached thread that runs `body`; throws std::system_error when the system refuses
  // one. The default starts a std::thread; tests stand in a refusing one.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  explicit ThreadPool(std::size_t max_threads, ThreadStarter starter = {});
  ~ThreadPool();  // waits for queued and running tasks
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues the task for a worker. When the system refuses a thread and no worker is left to take
  // it, the task runs here on the caller's thread rather than never.
  void spawn(std::function<void()> task);

 private:
  void worker_loop();
  void run_queue_here(std::unique_lock<std::mutex>& lock);

  std::size_t max_threads_;
  ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The runtime of the commands: worker threads for short tasks (catalog queries, inference), as
// many as the cores, and a blocking pool for whatever waits long (the change forwarder, whole
// runs such as syncs, refreshes, extractions and drags, and the downloads inside them). A long
// wait never holds a worker, so the queries always find one.
class Runtime {
 public:
  Runtime();
  explicit Runtime(std::size_t workers);

  void spawn(std::function<void()> task) { workers_.spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { blocking_.spawn(std::move(task)); }

 private:
  // Declared first so it is destroyed last: tasks on the workers may still hand work to it.
  ThreadPool blocking_;
  ThreadPool workers_;
};

}  // namespace qb
