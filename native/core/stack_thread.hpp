#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "core/signal_stack.hpp"

namespace qb {

// Runs `work` on a thread of its own with a stack of `stack_bytes` and waits for it. What the work
// throws comes back as an error instead of ending the process on that thread; a thread the system
// refuses is an error too.
template <class T>
Result<T> run_with_stack(std::size_t stack_bytes, std::function<Result<T>()> work) {
  struct Job {
    std::function<Result<T>()> work;
    Result<T> result = fail("not run");
  } job{std::move(work)};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("cannot set up a thread");
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        const AlternateSignalStack signal_stack;
        try {
          j->result = j->work();
        } catch (const std::exception& e) {
          j->result = fail(std::string("exception: ") + e.what());
        } catch (...) {
          j->result = fail("exception: unknown");
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with " + std::to_string(stack_bytes >> 20) + "MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace qb
