/*
 * Checks that a sync folder has one lock holder at a time: within a process, between threads and
 * against another process. The tests take real locks on files in temporary folders and look at who
 * gets the lock, when it is released and which failure the others receive.
 */
#include "sync/sync_folder_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using namespace std::chrono_literals;

TEST(SyncFolderLock, OneHolderAtATimeUntilItLetsGo) {
  qb::testing::TempDir folder;
  {
    auto first = SyncFolderLock::take(folder.path());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / ".qb" / "run.lock"));
    auto second = SyncFolderLock::take(folder.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another run is using this sync folder");
    // With a 50 ms poll the waiter tries again several times before its 120 ms run out, then
    // reports the same text as take.
    auto patient = SyncFolderLock::wait(folder.path(), 120ms);
    ASSERT_FALSE(patient);
    EXPECT_EQ(patient.error().message, "another run is using this sync folder");
    // A moved lock is still the one lock.
    SyncFolderLock moved = std::move(*first);
    // The move left the first object without a descriptor, so its destruction will not close the
    // lock file that the new one holds.
    EXPECT_FALSE(SyncFolderLock::take(folder.path()));
  }
  EXPECT_TRUE(SyncFolderLock::take(folder.path())) << "free once the holder is gone";
}

TEST(SyncFolderLock, AWaiterGetsTheLockWhenItIsReleasedOrStopsOnCancel) {
  qb::testing::TempDir folder;
  // The optional lets the test release the lock at a chosen moment by destroying the object.
  auto held = std::make_optional(SyncFolderLock::take(folder.path()));
  ASSERT_TRUE(*held);
  std::optional<Outcome<SyncFolderLock>> got;
  // The 60 s are only an upper limit. Whether the waiter starts before or after the release, it
  // ends up with the lock.
  std::jthread waiter([&] { got.emplace(SyncFolderLock::wait(folder.path(), 60s)); });
  held.reset();
  waiter.join();
  ASSERT_TRUE(*got) << got->error();

  CancellationSource cancel;
  // The lock obtained above is still held in got, so this wait cannot succeed and has to end
  // through the cancel, even if that comes before the wait begins.
  std::jthread canceller([&] { cancel.request_stop(); });
  auto cancelled = SyncFolderLock::wait(folder.path(), 60s, cancel.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), (Failure{ErrorCode::cancelled, "cancelled"}));
}

TEST(SyncFolderLock, HeldAgainstAnotherProcess) {
  qb::testing::TempDir folder;
  auto held = SyncFolderLock::take(folder.path());
  ASSERT_TRUE(held);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits the parent's descriptor, but take opens the file anew, and flock treats
    // that as a separate holder. _exit then ends the child without running destructors, so it does
    // not remove the parent's temporary folder.
    auto other = SyncFolderLock::take(folder.path());
    ::_exit(!other && other.error().message == kSyncFolderBusyText ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process found it taken";
}

TEST(SyncFolderLock, APlantedLinkIsNotFollowed) {
  qb::testing::TempDir folder;
  const auto elsewhere = folder.path() / "elsewhere";
  std::ofstream(elsewhere) << "kept";
  std::filesystem::create_directories(folder.path() / ".qb");
  // The link takes the lock file's own name, so opening it with O_NOFOLLOW fails and take returns
  // an error.
  std::filesystem::create_symlink(elsewhere, sync_folder_lock_path(folder.path()));
  auto lock = SyncFolderLock::take(folder.path());
  EXPECT_FALSE(lock);
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

}  // namespace
}  // namespace qb::sync
