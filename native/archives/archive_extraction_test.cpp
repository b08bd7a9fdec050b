/*
 * Runs previews and drag-outs against real archives in a temporary sync folder and checks their
 * answers, refusals and cancellation. Previews of one test meet in the fixture's shared `state`,
 * while a drag is given only the runtime. The cancellation tests use a named pipe as the archive:
 * opening it for reading blocks until a writer comes, which keeps one preview pending. They start
 * that preview on another thread, wait for the block, make the second request, and at the end open
 * the pipe for writing to free the reader.
 */
#include "archives/archive_extraction.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "testing/temp_dir.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::archives {
namespace testing = zip::testing;
namespace {

using testing::read_file;
using testing::write_file;

// Waits until a thread of this process is blocked opening a pipe, as an extraction reading the
// pipe that stands in for its archive is once it holds its preview token; at most ten seconds,
// after which the test goes on as if it had seen it.
void wait_until_an_extraction_waits_on_a_pipe() {
  // Each round looks at every thread of the process, since the extraction need not run on the
  // thread the test started.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      std::ifstream wchan(task.path() / "wchan");
      std::string waits_in;
      // The kernel function a pipe's open waits in for the other end.
      if (std::getline(wchan, waits_in) && waits_in == "wait_for_partner") return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ArchiveExtraction : public ::testing::Test {
 protected:
  // Must stay ahead of `archive`, which is built from its path: members are initialised in the
  // order of declaration.
  qb::testing::TempDir sync;
  Runtime runtime{4};
  PreviewExtractionState state;
  std::filesystem::path archive = sync.path() / "P" / "Pack" / "a.zip";

  // The archive filename stays "a.zip" whichever file is read, so requests that differ only in
  // `from` name the same place in the cache.
  ExtractRequest request(const std::string& entry, const std::filesystem::path& from = {}) {
    return {(from.empty() ? archive : from).string(), entry, "P", "O", "a.zip"};
  }
  // The folder goes in twice, as text with a closing slash and as a path; the answer must still
  // hold a single slash at the seam.
  Outcome<std::string> preview(const ExtractRequest& r) {
    return extract_for_preview(state, runtime, sync.path().string() + "/", sync.path(), r);
  }
};

TEST_F(ArchiveExtraction, APreviewAnswersTheCachePathBelowTheFolderAsGiven) {
  write_file(archive, testing::zip_bytes({testing::file("STL/model.stl", "solid")}));
  auto path = preview(request("STL/model.stl"));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, sync.path().string() + "/.qb/extracted/P/O/a.zip/STL/model.stl");
  EXPECT_EQ(read_file(*path), "solid");
}

TEST_F(ArchiveExtraction, RefusesArchivesThatAreMissingOrOutsideTheSyncFolder) {
  qb::testing::TempDir elsewhere;
  const auto outside = elsewhere.path() / "a.zip";
  write_file(outside, testing::zip_bytes({testing::file("m.stl", "x")}));
  std::filesystem::create_directories(sync.path() / "P");
  std::filesystem::create_symlink(outside, sync.path() / "P" / "link.zip");
  // The link lies inside the folder and is refused for its target. In the last case `P/..` is the
  // sync folder and the next `..` its parent, from where the other folder's name leads to
  // `outside`.
  struct Case {
    std::filesystem::path archive;
    std::string error;
  } cases[] = {
      {sync.path() / "P" / "gone.zip", "archive_not_found"},
      {outside, "unauthorized_path"},
      {sync.path() / "P" / "link.zip", "unauthorized_path"},
      {sync.path() / "P" / ".." / ".." / elsewhere.path().filename() / "a.zip", "unauthorized_path"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto previewed = preview(request("m.stl", c.archive));
    ASSERT_FALSE(previewed);
    EXPECT_EQ(previewed.error().message, c.error);
    auto dragged = extract_for_drag(runtime, sync.path(), request("m.stl", c.archive));
    ASSERT_FALSE(dragged);
    EXPECT_EQ(dragged.error(), c.error);
  }
}

TEST_F(ArchiveExtraction, TheNewestPreviewWinsAndTheOneBeforeAnswersCancelled) {
  // An archive that is a pipe keeps the first extraction waiting until the test lets it go.
  const auto pipe = sync.path() / "P" / "slow.zip";
  std::filesystem::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_file(archive, testing::zip_bytes({testing::file("b.stl", "b")}));

  auto first = std::async(std::launch::async, [&] { return preview(request("a.stl", pipe)); });
  // The first must hold the token before the second takes it.
  wait_until_an_extraction_waits_on_a_pipe();
  // Still pending after 200 ms: the first has not failed early, which would make the cancellation
  // below prove nothing.
  ASSERT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto second = preview(request("b.stl"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_file(*second), "b");
  auto first_answer = first.get();
  ASSERT_FALSE(first_answer);
  EXPECT_EQ(first_answer.error(), (Failure{ErrorCode::cancelled, "cancelled"}));

  // Let the blocked extraction end.
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  // Opening for writing pairs with the blocked reader, and closing at once leaves it nothing to
  // read.
  if (fd >= 0) ::close(fd);
}

TEST_F(ArchiveExtraction, AFailedPreviewStillCancelsTheOneBefore) {
  const auto pipe = sync.path() / "P" / "slow.zip";
  std::filesystem::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto first = std::async(std::launch::async, [&] { return preview(request("a.stl", pipe)); });
  wait_until_an_extraction_waits_on_a_pipe();
  ASSERT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // This request fails for its own reason, yet counts as the newest: cancelling must not depend on
  // its archive being there.
  auto second = preview(request("a.stl", sync.path() / "P" / "gone.zip"));
  EXPECT_EQ(second.error().message, "archive_not_found");
  EXPECT_EQ(first.get().error(), (Failure{ErrorCode::cancelled, "cancelled"}));
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  if (fd >= 0) ::close(fd);
}

TEST_F(ArchiveExtraction, ADragIsNeitherCancelledByAPreviewNorCancelsOne) {
  // Comes before the pipe because writing `P/Pack/a.zip` also creates `P`, where the pipe goes.
  write_file(archive, testing::zip_bytes({testing::file("m.stl", "m"), testing::file("n.stl", "n")}));
  const auto pipe = sync.path() / "P" / "slow.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto waiting = std::async(std::launch::async, [&] { return preview(request("a.stl", pipe)); });
  wait_until_an_extraction_waits_on_a_pipe();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  auto dragged = extract_for_drag(runtime, sync.path(), request("m.stl"));
  ASSERT_TRUE(dragged) << dragged.error();
  // A drag answers the canonical path, so the expected one is resolved too; the two differ when
  // the temporary folder is reached through a link.
  EXPECT_EQ(*dragged, std::filesystem::canonical(sync.path() / ".qb/extracted/P/O/a.zip/m.stl").string());
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "the preview still waits";

  // Shows that the drag left the waiting preview registered: a newer preview can still cancel it.
  auto newest = preview(request("n.stl"));
  ASSERT_TRUE(newest);
  EXPECT_EQ(waiting.get().error(), (Failure{ErrorCode::cancelled, "cancelled"}));
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace qb::archives
