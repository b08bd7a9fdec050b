#include "core/runtime.hpp"

#include <chrono>
#include <system_error>

#include "core/log.hpp"
#include "core/signal_stack.hpp"

namespace qb {

namespace {

void run_task(std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error("qb::runtime", std::string("[runtime] task failed: ") + e.what());
  } catch (...) {
    log::error("qb::runtime", "[runtime] task failed with an unknown exception");
  }
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, ThreadStarter starter)
    : max_threads_(max_threads == 0 ? 1 : max_threads), starter_(std::move(starter)) {
  if (!starter_) starter_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_done_.wait(lock, [this] { return threads_ == 0; });
}

void ThreadPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  // Counted before it starts, so concurrent spawns keep to the limit; a thread that never
  // starts is uncounted again, or the destructor would wait for it for ever.
  ++threads_;
  try {
    starter_([this] { worker_loop(); });
  } catch (const std::system_error& e) {
    --threads_;
    log::error("qb::runtime", std::string("[runtime] cannot start a thread: ") + e.what());
    if (threads_ == 0) {
      all_done_.notify_all();
      run_queue_here(lock);
    }
  }
}

void ThreadPool::run_queue_here(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty()) {
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(task);
    task = nullptr;
    lock.lock();
  }
}

void ThreadPool::worker_loop() {
  using namespace std::chrono_literals;
  // Commands run here: an overflow of this thread's stack must still reach the crash handler.
  const AlternateSignalStack signal_stack;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, 30s, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;  // idle too long: let the thread go
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(task);
    // Captures die outside the lock: their destructors may hand work to this pool.
    task = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

Runtime::Runtime() : Runtime(std::thread::hardware_concurrency()) {}

Runtime::Runtime(std::size_t workers) : blocking_(512), workers_(workers == 0 ? 2 : workers) {}

}  // namespace qb
