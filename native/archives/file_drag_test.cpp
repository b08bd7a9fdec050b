#include "archives/file_drag.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qb::archives {
namespace {

// Runs posted work on a thread of its own, or drops it as an ended event loop does.
class FakeMainThread : public MainThread {
 public:
  explicit FakeMainThread(bool running) : running_(running) {}
  void post(std::function<void()> work) override {
    if (running_) std::thread(std::move(work)).detach();
  }
  Status run_and_wait(std::function<void()> work) override {
    work();
    return {};
  }

 private:
  bool running_;
};

class FakeDrag : public FileDragSource {
 public:
  explicit FakeDrag(std::optional<Result<bool>> outcome) : outcome_(std::move(outcome)) {}
  void start(const std::string& path, Finished finished) override {
    started_with = path;
    if (outcome_) finished(*outcome_);
  }
  std::string started_with;

 private:
  std::optional<Result<bool>> outcome_;
};

TEST(DragFileOut, AnswersTheDragsOutcomeOrAClosedChannel) {
  struct Case {
    std::string name;
    bool loop_running;
    std::optional<Result<bool>> outcome;
    Result<bool> expected;
  } cases[] = {
      {"dropped", true, Result<bool>(true), true},
      {"cancelled", true, Result<bool>(false), false},
      {"failed", true, Result<bool>(fail("drag: no pointer")), fail("drag: no pointer")},
      {"no outcome", true, std::nullopt, fail("drag channel closed")},
      {"loop ended", false, Result<bool>(true), fail("drag channel closed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMainThread main_thread(c.loop_running);
    auto drag = std::make_shared<FakeDrag>(c.outcome);
    EXPECT_EQ(drag_file_out(main_thread, drag, "/sync/.qb/extracted/m.stl"), c.expected);
    if (c.loop_running) {
      EXPECT_EQ(drag->started_with, "/sync/.qb/extracted/m.stl");
    }
  }
}

// Keeps the drag's end to itself until the test lets it go, as a drag whose end never comes.
class EndlessDrag : public FileDragSource {
 public:
  void start(const std::string&, Finished finished) override {
    std::lock_guard lock(mutex_);
    finished_ = std::move(finished);
    started_.notify_all();
  }
  // Waits for the start, then reports the end the waiter no longer waits for.
  void end_late() {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [&] { return finished_ != nullptr; });
    finished_(true);
  }

 private:
  std::mutex mutex_;
  std::condition_variable started_;
  Finished finished_;
};

TEST(DragFileOut, StopsWaitingForADragThatNeverEndsAndDropsItsLateOutcome) {
  FakeMainThread main_thread(true);
  auto drag = std::make_shared<EndlessDrag>();
  EXPECT_EQ(drag_file_out(main_thread, drag, "/sync/.qb/extracted/m.stl", std::chrono::milliseconds(20)),
            Result<bool>(fail("drag did not end in time")));
  drag->end_late();
}

}  // namespace
}  // namespace qb::archives
