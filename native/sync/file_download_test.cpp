/*
 * Downloads run here against a fake marketplace server and a real temporary directory, and the
 * checks look at what lies on disk afterwards. Each test gets a fresh fixture, which signs in,
 * fetches the archive once as reference bytes and keeps one client. A test then scripts a fault
 * for the download address, calls the downloader, and compares the target, the temporary files
 * beside it and the recorded progress events. The last two tests use no server: they check how
 * temporary names are built and which leftovers a sweep deletes.
 */
#include "sync/file_download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "sync/download_test_library.hpp"
#include "sync/web_login.hpp"
#include "testing/temp_dir.hpp"

namespace qb::sync {
namespace {

using testing::archive_url;
using testing::fault;

// Keeps each payload in the order it was sent. The mutex lets one thread send while another reads
// the list.
class ProgressChannel : public EventChannel {
 public:
  Status send(std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(payload_json));
    return {};
  }
  std::vector<std::string> events() {
    // The copy is made under the lock, so a caller can loop over it while further events come in.
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Binary mode keeps the zip bytes untranslated on every platform. A file that can't be opened
// reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileDownloadTest : public ::testing::Test {
 protected:
  // The checks in this constructor are EXPECT ones because googletest's ASSERT macros can't be
  // used in a constructor. The server must be running before the session, the client and the
  // reference download are set up.
  FileDownloadTest() : fake_(testing::archive_library(2, 200'000)) {
    EXPECT_TRUE(fake_.start());
    cookie_ = "PHPSESSID=" + fake_.signed_in_session();
    client_ = *build_http_client(5000);
    // What the marketplace serves for object 1, fetched once as it is.
    const FileDownload reference{"ref", archive_url(fake_, 1), dir_.path() / "ref.zip", cookie_,
                                 std::nullopt};
    // No channel is passed, so this fetch leaves no event in `channel_` and tests can compare the
    // whole event list. It also lands outside the folder of `target_`, which therefore doesn't
    // exist yet when a test starts.
    EXPECT_TRUE(download_file(*client_, reference, nullptr, {}));
    zip_ = read_file(reference.target);
    // The tests that cut the body at 1000 need an archive longer than that, or nothing would be
    // missing.
    EXPECT_GT(zip_.size(), 1000u);
    fake_.clear_faults();
  }

  // Without an argument the planned size is unknown, so the downloader has nothing to compare the
  // body with.
  FileDownload file(std::optional<std::int64_t> expected = std::nullopt) {
    return {"pack-1.zip", archive_url(fake_, 1), target_, cookie_, expected};
  }
  // The temporary files beside the target.
  std::vector<std::filesystem::path> temporaries() {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    // The error_code forms end the loop instead of throwing. A folder that doesn't exist yet thus
    // gives an empty list, which the cancel test relies on while it polls before the download has
    // made the folder.
    for (std::filesystem::directory_iterator it(target_.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
      if (is_temporary_download_name(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
  }
  Outcome<DownloadOutcome> download(const FileDownload& f, const CancellationToken& token = {}) {
    return download_file(*client_, f, &channel_, token);
  }

  qb::testing::TempDir dir_;
  fake::FakeMarketplace fake_;
  std::string cookie_;
  std::shared_ptr<http::Client> client_;
  std::string zip_;
  // This initializer reads `dir_`, and members are initialized in the order they are declared, so
  // `dir_` has to stay above it.
  std::filesystem::path target_ = dir_.path() / "Forge" / "Pack 1" / "pack-1.zip";
  ProgressChannel channel_;
};

TEST_F(FileDownloadTest, StreamsIntoTheTemporaryNameAndRenamesIntoPlace) {
  auto done = download(file(static_cast<std::int64_t>(zip_.size())));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->bytes, static_cast<std::int64_t>(zip_.size()));
  EXPECT_FALSE(done->mismatch);
  EXPECT_EQ(read_file(target_), zip_);
  EXPECT_TRUE(temporaries().empty());
  const auto events = channel_.events();
  ASSERT_FALSE(events.empty());
  // Reports in between depend on timing, so only the last one is checked: it must carry the full
  // byte count even when the transfer is shorter than the progress interval.
  EXPECT_EQ(events.back(), R"({"kind":"downloadProgress","fileName":"pack-1.zip","bytesDownloaded":)" +
                               std::to_string(zip_.size()) + R"(,"totalBytes":)" +
                               std::to_string(zip_.size()) + "}");
  const auto request = fake_.requests().back();
  ASSERT_GE(request.headers.size(), 3u);
  std::vector<std::string> names;
  names.reserve(request.headers.size());
  for (const auto& h : request.headers) names.push_back(h.name);
  // A name that wasn't sent gets names.size(), which is past every real position, so a missing
  // Cookie or Accept fails its comparison below.
  const auto at = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(at("Cookie"), at("Accept"));
  EXPECT_LT(at("Accept"), at("User-Agent"));
}

TEST_F(FileDownloadTest, FailedAttemptsNeverReplaceTheTargetNorLeaveTheTemporaryFile) {
  // A null `error_prefix` means the download must succeed. An empty one accepts whatever text the
  // failure carries, as long as there is some.
  struct Case {
    const char* fault;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"status:404", "HTTP 404 Not Found"},
      {"status:503", "HTTP 503 Service Unavailable"},
      {"status:299,body:x", nullptr},  // a 2xx is a body like any other, whole at its length
      {"status:599", "HTTP 599 Unknown"},
      {"close:1000", ""},     // connection closed mid-body
      {"length:999999", ""},  // announced more than it sends
      // no length: the close ends the body, which may be cut, and the size check catches it
      {"close:1000,nolength", "size_mismatch expected="},
      {"close:1000,chunked", ""},  // chunked stream cut before its last chunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::filesystem::create_directories(target_.parent_path());
    // Written again for each case, because a case that succeeds replaces the target. The stream is
    // a temporary, so it is closed and its bytes are written before the download starts.
    std::ofstream(target_) << "earlier";
    fake_.clear_faults();
    fake_.add_fault("/download/*", fault(c.fault));
    auto done = download(file(static_cast<std::int64_t>(zip_.size())));
    if (c.error_prefix) {
      ASSERT_FALSE(done);
      // rfind with position 0 only matches at the front, so this is a "starts with" test. An empty
      // prefix matches anything, which is why the next check asks for a text.
      EXPECT_EQ(done.error().message.rfind(c.error_prefix, 0), 0u) << done.error();
      EXPECT_FALSE(done.error().message.empty());
      EXPECT_EQ(done.error().code, ErrorCode::pipeline_error);
      EXPECT_EQ(read_file(target_), "earlier");
    } else {
      ASSERT_TRUE(done) << done.error();
      // For the 299 case the body is the single byte "x" although the archive's size was planned.
      // It is whole at its announced length, so it replaces "earlier", and `bytes` is 1 rather
      // than the planned size.
      EXPECT_EQ(read_file(target_).size(), static_cast<std::size_t>(done->bytes))
          << "the whole body in place";
    }
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(FileDownloadTest, EmptyAndUnsizedBodiesReportOnce) {
  fake_.add_fault("/download/*", fault("times:1,body:"));
  auto empty = download(file(0));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->bytes, 0);
  EXPECT_EQ(read_file(target_), "");
  // Comparing the whole list shows that an empty body still gives exactly one event, with a total
  // of 0 rather than null.
  EXPECT_EQ(channel_.events(),
            std::vector<std::string>{
                R"({"kind":"downloadProgress","fileName":"pack-1.zip","bytesDownloaded":0,"totalBytes":0})"});

  fake_.add_fault("/download/*", fault("nolength,times:1"));
  auto unsized = download(file());
  ASSERT_TRUE(unsized) << unsized.error();
  for (const auto& event : channel_.events()) {
    // The event of the empty download is still in the channel with a total of 0, so events with a
    // zero count are skipped. The others belong to the second download, where neither the plan nor
    // the server gave a size.
    if (event.find("\"bytesDownloaded\":0") == std::string::npos) {
      EXPECT_TRUE(event.ends_with(R"(,"totalBytes":null})")) << event;
    }
  }
}

TEST_F(FileDownloadTest, AWholeBodyOfAnotherSizeIsPutInPlaceAndReported) {
  std::filesystem::create_directories(target_.parent_path());
  std::ofstream(target_) << "earlier";
  auto done = download(file(100));
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->mismatch);
  EXPECT_EQ(done->mismatch->expected, 100);
  EXPECT_EQ(done->mismatch->actual, static_cast<std::int64_t>(zip_.size()));
  EXPECT_EQ(done->bytes, static_cast<std::int64_t>(zip_.size()));
  EXPECT_EQ(read_file(target_), zip_);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FileDownloadTest, TheTemporaryFileIsAlwaysANewOne) {
  // Another writer's temporary file beside the target is neither truncated nor taken up.
  std::filesystem::create_directories(target_.parent_path());
  // "0ther" is not a tag the downloader makes, so this name can't collide with the one used by the
  // download below.
  const auto others = temporary_download_path(target_, "0ther");
  std::ofstream(others) << "another writer's bytes";
  auto done = download(file(static_cast<std::int64_t>(zip_.size())));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(target_), zip_);
  EXPECT_EQ(read_file(others), "another writer's bytes");
  EXPECT_EQ(temporaries(), std::vector<std::filesystem::path>{others});

  // Two attempts at once on one target never share a file.
  std::vector<std::jthread> attempts;
  // Every slot starts as a failure, so an attempt that never stored its result would show up. The
  // vector has its final size before the threads start and each thread writes only its own slot,
  // so no lock is needed.
  std::vector<Outcome<DownloadOutcome>> outcomes(4, pipeline_failure("not run"));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    attempts.emplace_back([&, i] { outcomes[i] = download_file(*client_, file(), nullptr, {}); });
  }
  // Destroying a jthread joins it, so all outcomes are written before the loop below reads them.
  attempts.clear();
  for (const auto& outcome : outcomes) ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_file(target_), zip_);
}

TEST_F(FileDownloadTest, CancellingAStalledTransferAnswersAtOnce) {
  fake_.add_fault("/download/*", fault("stall:50000"));
  CancellationSource cancel;
  std::jthread canceller([&] {
    // Waits for the temporary file, which shows that the transfer is under way, but gives up after
    // 2000 polls so that a download that never starts can't hang the test. The further 50 ms let
    // the transfer run into its stall.
    for (int i = 0; i < 2000 && temporaries().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto done = download(file(), cancel.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "cancelled");
  EXPECT_EQ(done.error().code, ErrorCode::cancelled);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(target_));
  // Each attempt has its own temporary file, which no later attempt could take up.
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FileDownloadTest, TheCookieGoesOnlyToTheMarketplaceOnRedirects) {
  fake::FakeMarketplace elsewhere(testing::archive_library(1));
  ASSERT_TRUE(elsewhere.start());
  // The second server has a port of its own and is reached once by address and once by name;
  // neither redirect may take the session along.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    fake_.add_fault("/download/*", fault("status:302,times:1,header:Location: http://" + host + ":" +
                                         std::to_string(elsewhere.port()) + "/download/1?archive_id=101"));
    auto done = download(file());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "HTTP 401 Unauthorized") << "the other host saw no session";
    EXPECT_EQ(done.error().code, ErrorCode::pipeline_error);
    ASSERT_FALSE(elsewhere.requests().empty());
    // The list grows with each round, so the last entry is the request of this one.
    const auto last = elsewhere.requests().back();
    for (const auto& h : last.headers) EXPECT_NE(h.name, "Cookie");
  }
}

TEST(TemporaryDownloadPath, FullNamePlusTagAndTmpWithinTheNameLimit) {
  EXPECT_EQ(temporary_download_path("/s/P/K/Pack.zip", "1a2b3c4d"), "/s/P/K/Pack.zip.1a2b3c4d.tmp");
  EXPECT_EQ(temporary_download_path("/s/a.b.zip", "1a2b3c4d"), "/s/a.b.zip.1a2b3c4d.tmp");
  EXPECT_EQ(temporary_download_path("/s/README", "1a2b3c4d"), "/s/README.1a2b3c4d.tmp");
  EXPECT_TRUE(is_temporary_download_name("Pack.zip.1a2b3c4d.tmp"));
  EXPECT_FALSE(is_temporary_download_name("Pack.zip"));
  std::string wide;
  // The name comes to 250 + 4 = 254 bytes, and ".1a2b3c4d.tmp" would add 13 for 267, above the 255
  // checked below, so the shortened form is used.
  for (int i = 0; i < 125; ++i) wide += "\xC3\xA9";  // 250 bytes of "é"
  wide += ".zip";
  const auto temporary = temporary_download_path("/s/" + wide, "1a2b3c4d").filename().string();
  EXPECT_LE(temporary.size(), 255u);
  EXPECT_TRUE(temporary.ends_with(".tmp"));
  EXPECT_NE(temporary_download_path("/s/" + wide, "1a2b3c4d"),
            temporary_download_path("/s/" + wide.substr(2), "1a2b3c4d"))
      << "names that share a long front still differ";
}

}  // namespace
}  // namespace qb::sync

namespace qb::sync {
namespace {

TEST(RemoveStaleTemporaries, OnlyTheTemporaryFilesOfTheGivenTargets) {
  qb::testing::TempDir dir;
  // With ".zip" and the 13 bytes of suffix this name would reach 267 bytes, so the sweep must also
  // recognise the shortened form with its hash.
  std::string wide(250, 'w');
  const std::filesystem::path pack = dir.path() / "Pack.zip";
  const std::filesystem::path long_one = dir.path() / (wide + ".zip");
  const std::filesystem::path elsewhere = dir.path() / "sub" / "Pack.zip";
  struct Case {
    std::filesystem::path file;
    bool removed;
  };
  // The tags that are swept are eight lowercase hex digits. "0ther" has other letters, "1A2B3C4D"
  // has capitals and "1a2b3c4d5" is one digit too long, so those files stay.
  const Case cases[] = {
      {temporary_download_path(pack, "1a2b3c4d"), true},
      {temporary_download_path(pack, "ffffffff"), true},
      {temporary_download_path(long_one, "00c0ffee"), true},
      {temporary_download_path(elsewhere, "1a2b3c4d"), true},
      {pack, false},
      {temporary_download_path(pack, "0ther"), false},         // not a tag this code makes
      {temporary_download_path(pack, "1A2B3C4D"), false},      // nor this
      {temporary_download_path(pack, "1a2b3c4d5"), false},     // nor this
      {dir.path() / "Other.zip.1a2b3c4d.tmp", false},          // another target's
      {dir.path() / "Pack.1a2b3c4d.tmp", false},               // a name of an older scheme
      {dir.path() / "sub" / "Other.zip.1a2b3c4d.tmp", false},  // another target's
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.file.parent_path());
    std::ofstream(c.file) << "x";
  }
  // All files exist before this single call, so a target's sweep that reached too far would show
  // in another case. The last target's folder doesn't exist, which must neither throw nor stop the
  // rest.
  remove_stale_temporaries({pack, long_one, elsewhere, dir.path() / "missing" / "x.zip"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_EQ(std::filesystem::exists(c.file), !c.removed);
  }
}

}  // namespace
}  // namespace qb::sync
