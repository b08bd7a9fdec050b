/*
 * Runs first and second launches inside one process, each test in its own temporary folder. That
 * works because a flock lock belongs to the opened file, and each claim opens the lock file anew.
 * A test must keep the first claim in scope for as long as that instance should count as running:
 * destroying it closes the socket and releases the lock.
 */
#include "shell/webview/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <future>
#include <tuple>

#include "testing/temp_dir.hpp"

namespace qb::shell::webview {
namespace {

using namespace std::chrono_literals;

using qb::testing::TempDir;

TEST(SingleInstance, SecondClaimHandsItsRequestToTheFirst) {
  TempDir dir;
  auto folder = dir.path() / "app";
  auto first = SingleInstance::claim(folder, "first", 500ms);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->server);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // What the second launch saw: claimed, became first, was acknowledged.
  auto second = std::async(std::launch::async, [&] {
    auto claim = SingleInstance::claim(folder, "{\"args\":[]}", 2000ms);
    // The claim, with any server it owns, ends in this thread; only three yes-or-no values go
    // back.
    return std::tuple(claim.has_value(), claim && claim->server, claim && claim->handed_over);
  });
  // `accept_request` does not wait for a connection, so the test first waits up to two seconds for
  // one to arrive.
  pollfd p{first->server->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  auto request = first->server->accept_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, "{\"args\":[]}");
  auto [claimed, became_first, handed_over] = second.get();
  EXPECT_TRUE(claimed);
  EXPECT_FALSE(became_first);
  EXPECT_TRUE(handed_over);
}

TEST(SingleInstance, TheFolderIsFreeAgainOnceTheFirstEnds) {
  TempDir dir;
  auto folder = dir.path() / "app";
  {
    // The end of this scope destroys the server, which releases the lock but leaves the socket
    // file in the folder.
    auto first = SingleInstance::claim(folder, "", 100ms);
    ASSERT_TRUE(first && first->server);
  }
  // The socket file left behind is stale; the next launch is the first instance again.
  auto again = SingleInstance::claim(folder, "", 100ms);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->server);
}

TEST(SingleInstance, ABusyFirstInstanceDoesNotHoldTheSecondLaunch) {
  TempDir dir;
  auto folder = dir.path() / "app";
  auto first = SingleInstance::claim(folder, "", 100ms);
  ASSERT_TRUE(first && first->server);
  // Nobody accepts while the second launch runs: its request waits in the queue.
  auto start = std::chrono::steady_clock::now();
  // Connecting and sending need no accept: the kernel queues the connection and buffers the five
  // bytes, which stay readable after the sender has closed its end.
  auto second = SingleInstance::claim(folder, "hello", 1500ms);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->handed_over);
  // The limit lies below the 1500 ms timeout, so a claim that waited for the first instance until
  // its deadline would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  auto request = first->server->accept_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, "hello");
}

TEST(SingleInstance, AnUnreachableFirstInstanceEndsTheWaitAtTheTimeout) {
  TempDir dir;
  auto folder = dir.path() / "app";
  auto first = SingleInstance::claim(folder, "", 100ms);
  ASSERT_TRUE(first && first->server);
  std::filesystem::remove(folder / "instance.sock");  // holds the lock, listens nowhere
  // With the socket file gone each connect fails and is tried again after 25 ms, until the 200 ms
  // are used up. That counts as a claim without a hand-over, not as an error.
  auto second = SingleInstance::claim(folder, "hello", 200ms);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->server);
  EXPECT_FALSE(second->handed_over);
}

TEST(SingleInstance, MakesMissingFoldersAboveItPrivate) {
  TempDir dir;
  // $XDG_RUNTIME_DIR named but not there yet.
  auto runtime = dir.path() / "run" / "user";
  // Three folders are missing here: "run" and "user" are made while walking the parent path, "app"
  // on its own after that.
  auto claim = SingleInstance::claim(runtime / "app", "", 100ms);
  ASSERT_TRUE(claim) << claim.error();
  for (const auto& folder : {dir.path() / "run", runtime, runtime / "app"}) {
    SCOPED_TRACE(folder);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(SingleInstance, RefusesAFolderOthersCanWrite) {
  TempDir dir;
  auto folder = dir.path() / "app";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, for example 0777 to 0755 with a umask of 022; chmod is
  // not affected by it, so others can really write here.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto claim = SingleInstance::claim(folder, "", 100ms);
  ASSERT_FALSE(claim);
  EXPECT_NE(claim.error().find("not a private folder"), std::string::npos);
}

}  // namespace
}  // namespace qb::shell::webview
