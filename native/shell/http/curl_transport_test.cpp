/*
 * Runs CurlTransport against a real HTTP server on the local machine. The fixture gives each test
 * its own server with four routes and a client that may use plain http; the last test builds a
 * client with the default options instead. Both the streaming call and fetch() are covered.
 */
#include "shell/http/curl_transport.hpp"

#include <gtest/gtest.h>

#include "shell/http/testing/local_http_server.hpp"

namespace qb::shell::http {
namespace {

Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

CurlOptions plain_http_allowed() {
  CurlOptions options;
  options.allow_plain_http = true;
  return options;
}

class CurlTransportTest : public ::testing::Test {
 protected:
  // The routes are in place before the server starts, and url() has a real port only after
  // start().
  void SetUp() override {
    server_.get("/file", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(100'000, 'x'), "application/octet-stream");
    });
    server_.get("/moved",
                [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/file"); });
    server_.get("/missing",
                [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    server_.post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("X-Key") + ":" + request.body, "text/plain");
    });
    server_.start();
  }

  testing::LocalHttpServer server_;
  CurlTransport local_{plain_http_allowed()};
};

// Both paths must end with the same 200 and length, so the redirect's own status and headers may
// not show through.
TEST_F(CurlTransportTest, StreamsTheBodyWithTheLastResponsesLength) {
  for (const char* path : {"/file", "/moved"}) {
    SCOPED_TRACE(path);
    long status = 0;
    std::optional<std::uint64_t> length;
    std::size_t received = 0;
    int chunks = 0;
    auto done = local_.stream(
        get(server_.url(path)),
        [&](long s, std::optional<std::uint64_t> l) -> Status {
          status = s;
          length = l;
          return {};
        },
        [&](std::span<const std::byte> chunk) -> Status {
          received += chunk.size();
          ++chunks;
          return {};
        });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, 100'000u);
    EXPECT_EQ(received, 100'000u);
    // libcurl hands over at most 16 KB at a time by default, so 100,000 bytes need several calls.
    EXPECT_GT(chunks, 1);
  }
}

TEST_F(CurlTransportTest, StatusesBodiesAndFailures) {
  // An HTTP error status is still a completed transfer, so fetch() succeeds and the caller must
  // look at the status.
  auto missing = local_.fetch(get(server_.url("/missing")), 1000);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  Request post = get(server_.url("/echo"));
  post.method = "POST";
  post.headers = {{"X-Key", "k"}};
  post.body = "{}";
  auto echoed = local_.fetch(post, 1000);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, "k:{}");

  // One byte below the file's 100,000, so the announced length alone is enough for the refusal.
  auto too_large = local_.fetch(get(server_.url("/file")), 99'999);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), "response body too large");

  auto refused = local_.stream(
      get(server_.url("/file")), [](long, std::optional<std::uint64_t>) -> Status { return {}; },
      [](std::span<const std::byte>) -> Status { return fail("stop here"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "stop here");
}

TEST_F(CurlTransportTest, TheShippedFormSpeaksHttpsOnly) {
  CurlTransport shipped;
  // The limit of 1,048,576 bytes is well above the file's size, so only the protocol can cause the
  // failure; the empty request list shows that nothing was sent.
  auto plain = shipped.fetch(get(server_.url("/file")), 1 << 20);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Unsupported protocol");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace qb::shell::http
