// The libcurl client against a local server that writes its answers byte for byte.

#include <gtest/gtest.h>

#include <thread>

#include "http/curl_http_client.hpp"
#include "sync/fake_marketplace/wire_server.hpp"

namespace qb::http {
namespace {

using fake::WireRequest;
using fake::WireResponse;
using fake::WireServer;

// Members are destroyed in reverse order, so `server_`, declared last, goes first, while the
// handler, the mutex and the list that its callback uses still exist.
class HttpClientTest : public ::testing::Test {
 protected:
  void serve(std::function<WireResponse(const WireRequest&)> handler) {
    // Stored before the server starts, since a request may call it from then on.
    handler_ = std::move(handler);
    ASSERT_TRUE(server_.start([this](const WireRequest& request) {
      {
        // The request is recorded before it is answered, so a client that holds an answer will
        // find its request in seen(). The lock is released before the handler runs, so a slow
        // handler doesn't block seen().
        std::lock_guard lock(mutex_);
        seen_.push_back(request);
      }
      return handler_(request);
    }));
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
  }
  // Each call makes a new client, so connections are shared only between requests sent through the
  // same returned pointer.
  std::shared_ptr<Client> client(ClientOptions options = {}) {
    auto made = make_curl_client(options);
    EXPECT_TRUE(made.has_value());
    return *made;
  }
  std::vector<WireRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::function<WireResponse(const WireRequest&)> handler_;
  std::mutex mutex_;
  std::vector<WireRequest> seen_;
  WireServer server_;
};

// The default announces the body's true length. Tests pass another framing, or change the returned
// response, to break it.
WireResponse body_of(std::string body, WireResponse::Length length = WireResponse::Length::exact) {
  WireResponse response;
  response.body = std::move(body);
  response.length = length;
  return response;
}

TEST_F(HttpClientTest, BodiesArriveWholeWhateverTheirFraming) {
  std::string big(std::size_t{300} * 1024, 'x');
  // The letters repeat every 26 bytes (index 27 is 'b' again), so a lost, doubled or swapped piece
  // would normally show in the comparison, which a body of one letter would hide.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    WireResponse::Length length;
    // What content_length() must report: a value only when the header was sent. Chunked and
    // until-close bodies have no length known in advance.
    std::optional<std::int64_t> announced;
  };
  const Case cases[] = {
      {"Content-Length", WireResponse::Length::exact, static_cast<std::int64_t>(big.size())},
      {"chunked", WireResponse::Length::chunked, std::nullopt},
      {"until-close", WireResponse::Length::absent, std::nullopt},
  };
  serve([&](const WireRequest& request) {
    for (const auto& c : cases) {
      // Each case's name is also its path, so the handler finds the framing from the request
      // alone. Any other path, such as "/empty" below, gets an empty body with a length of 0.
      if (request.target == std::string("/") + c.name) return body_of(big, c.length);
    }
    return body_of("");
  });
  auto http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = http->send(
        {.method = "GET", .url = url(std::string("/") + c.name), .headers = {}, .body = {}, .deadline = {}});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ((*response)->status(), 200);
    EXPECT_EQ((*response)->content_length(), c.announced);
    std::string received;
    int pieces = 0;
    while (true) {
      auto chunk = (*response)->next_chunk();
      ASSERT_TRUE(chunk.has_value()) << chunk.error();
      // An empty piece marks the end of a complete body; a broken one gives an error instead.
      if (chunk->empty()) break;
      received += *chunk;
      ++pieces;
    }
    EXPECT_EQ(received, big);
    EXPECT_GT(pieces, 1) << "the body is handed over in pieces, not held whole";
  }
  // An empty body with an announced length of 0 is told apart from an unknown length.
  auto empty = http->send({.method = "GET", .url = url("/empty"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)->content_length(), 0);
  EXPECT_EQ((*empty)->read_body(), "");
}

TEST_F(HttpClientTest, AnAnswerReadWholeStopsAtItsCap) {
  // The cap is inclusive: 1024 bytes fit and 1025 don't. Chunked and until-close bodies announce
  // nothing, so there the bytes must be counted as they arrive.
  constexpr std::size_t kCap = 1024;
  struct Case {
    const char* name;
    WireResponse response;
    bool fits;
  };
  auto sized = [](std::size_t size, WireResponse::Length length) {
    return body_of(std::string(size, 'x'), length);
  };
  // Announces far more than the cap and then sends nothing more: the announcement alone must end
  // it, long before the stall limit would.
  WireResponse announced_huge = body_of("x");
  announced_huge.declared_length = std::int64_t{1} << 30;
  // One byte is sent of an announced 1 GiB, so counting received bytes would never reach the cap.
  announced_huge.stall_after = 1;
  const Case cases[] = {
      {"at-cap-chunked", sized(kCap, WireResponse::Length::chunked), true},
      {"at-cap-length", sized(kCap, WireResponse::Length::exact), true},
      {"over-length", sized(kCap + 1, WireResponse::Length::exact), false},
      {"over-chunked", sized(kCap + 1, WireResponse::Length::chunked), false},
      {"over-until-close", sized(3 * kCap, WireResponse::Length::absent), false},
      {"announced-huge", announced_huge, false},
  };
  serve([&](const WireRequest& request) {
    for (const auto& c : cases) {
      if (request.target == std::string("/") + c.name) return c.response;
    }
    return body_of("");
  });
  // The stall limit is set long, so that in the announced-huge case a stall can't be what ends the
  // read.
  auto http = client({.stall_limit = std::chrono::seconds(120)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = http->send(
        {.method = "GET", .url = url(std::string("/") + c.name), .headers = {}, .body = {}, .deadline = {}});
    ASSERT_TRUE(response.has_value()) << response.error();
    auto body = (*response)->read_body("test", kCap);
    if (c.fits) {
      ASSERT_TRUE(body.has_value()) << body.error();
      EXPECT_EQ(body->size(), kCap);
    } else {
      ASSERT_FALSE(body.has_value());
      // The cap of 1024 bytes appears as "1 KiB" because it divides evenly into that unit.
      EXPECT_EQ(body.error().message, "the test answer is larger than 1 KiB");
      EXPECT_EQ(body.error().code, ErrorCode::too_large);
    }
  }
}

TEST(HttpClient, ByteCountsAreWrittenInTheLargestWholeUnit) {
  // A unit is used only when the count is a whole multiple of it: 1536 is one and a half KiB and
  // so stays in bytes. TiB is the largest unit, so 2^50 comes out as 1024 TiB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1000, "1000 B"},
      {1024, "1 KiB"},
      {1536, "1536 B"},
      {64u << 20, "64 MiB"},
      {std::uint64_t{1} << 30, "1 GiB"},
      {std::uint64_t{3} << 40, "3 TiB"},
      {std::uint64_t{1} << 50, "1024 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_count_text(bytes), text) << bytes;
  EXPECT_EQ(answer_too_large_text("downloadables", kMaxAnswerBytes),
            "the downloadables answer is larger than 64 MiB");
}

TEST_F(HttpClientTest, AnHttpsOnlyClientSendsNothingOverPlainHttp) {
  serve([](const WireRequest&) { return body_of("{}"); });
  auto plain = client({.https_only = true})
                   ->send({.method = "GET", .url = url("/api"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message, kHttpsOnlyText);
  EXPECT_EQ(plain.error().code, ErrorCode::https_only);
  // Checked before the second request, which does connect. A count of zero shows the refusal came
  // before any connection was opened, not after the server had seen one.
  EXPECT_EQ(server_.connections_accepted(), 0u);
  auto either =
      client()->send({.method = "GET", .url = url("/api"), .headers = {}, .body = {}, .deadline = {}});
  // The same address answers a client with default options, so the failure above came from the
  // option and not from the server.
  EXPECT_TRUE(either.has_value());
}

TEST_F(HttpClientTest, RequestsOfOneClientReuseTheirConnection) {
  serve([](const WireRequest&) { return body_of("{}"); });
  auto http = client();
  for (int i = 0; i < 3; ++i) {
    auto response =
        http->send({.method = "GET", .url = url("/api"), .headers = {}, .body = {}, .deadline = {}});
    ASSERT_TRUE(response.has_value());
    // The body is read to its end in each round, which leaves the connection free for the next
    // request. An unfinished transfer would still occupy it.
    EXPECT_EQ((*response)->read_body(), "{}");
  }
  EXPECT_EQ(server_.connections_accepted(), 1u);
}

TEST_F(HttpClientTest, SendsHeadersInOrderWithOurUserAgentAndNoAcceptOfItsOwn) {
  serve([](const WireRequest&) { return body_of(""); });
  auto http = client();
  auto response = http->send(
      {.method = "POST",
       .url = url("/form"),
       .headers = {{"Cookie", "PHPSESSID=abc"}, {"Content-Type", "application/x-www-form-urlencoded"}},
       .body = "a=1&b=2",
       .deadline = {}});
  ASSERT_TRUE(response.has_value());
  auto request = seen().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "a=1&b=2");
  std::vector<std::string> names;
  names.reserve(request.headers.size());
  for (const auto& h : request.headers) names.push_back(h.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Host", "Cookie", "Content-Type", "User-Agent", "Content-Length"}));
  EXPECT_EQ(request.header("User-Agent"), "quillbox/0.1.0");
}

TEST_F(HttpClientTest, RawHeaderBytesAndRepeatedHeadersReachTheCaller) {
  serve([](const WireRequest&) {
    WireResponse response = body_of("");
    // The bytes 0x80 and 0xFF are not valid UTF-8, so they would be lost or changed if header
    // values were decoded on the way.
    response.header_lines = {"Set-Cookie: a=1", "Set-Cookie: PHPSESSID=\xC3\xA9; path=/", "X-Odd: \x80\xFF"};
    return response;
  });
  auto response =
      client()->send({.method = "GET", .url = url("/"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_TRUE(response.has_value());
  // The server wrote "Set-Cookie" and "X-Odd", so these lookups must ignore case. Repeated headers
  // come back as separate values in the order sent, not joined into one.
  EXPECT_EQ((*response)->header_values("set-cookie"),
            (std::vector<std::string_view>{"a=1", "PHPSESSID=\xC3\xA9; path=/"}));
  EXPECT_EQ((*response)->header("X-ODD"), "\x80\xFF");
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimitOrHandedBack) {
  serve([](const WireRequest& request) {
    WireResponse response = body_of("moved");
    // "/loop" redirects to itself and can only end at the redirect limit, while "/hop" needs one
    // step to reach "/end".
    if (request.target == "/loop") {
      response.status = 302;
      response.header_lines = {"Location: /loop"};
    } else if (request.target == "/hop") {
      response.status = 302;
      response.header_lines = {"Location: /end"};
    } else {
      response.body = "end";
    }
    return response;
  });
  // The test keeps no client after this statement, so the response must stay usable on its own
  // until its body has been read.
  auto followed =
      client()->send({.method = "GET", .url = url("/hop"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ((*followed)->status(), 200);
  EXPECT_EQ((*followed)->read_body(), "end");

  auto looped =
      client()->send({.method = "GET", .url = url("/loop"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_FALSE(looped.has_value());
  EXPECT_FALSE(looped.error().message.empty());
  EXPECT_EQ(looped.error().code, ErrorCode::transport);

  // A limit of 0 means redirects are not followed at all: the 302 comes back as a normal response
  // with its Location, whereas running past a higher limit, as "/loop" does, is a transport
  // failure.
  auto manual = client({.max_redirects = 0})
                    ->send({.method = "GET", .url = url("/hop"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_TRUE(manual.has_value());
  EXPECT_EQ((*manual)->status(), 302);
  EXPECT_EQ((*manual)->header("Location"), "/end");
}

TEST_F(HttpClientTest, TheCookieIsNotCarriedToAnotherHostOnRedirect) {
  WireServer other;
  std::vector<WireRequest> other_seen;
  std::mutex other_mutex;
  ASSERT_TRUE(other.start([&](const WireRequest& request) {
    std::lock_guard lock(other_mutex);
    other_seen.push_back(request);
    return body_of("cdn");
  }));
  std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.port()) + "/file.zip";
  serve([&](const WireRequest&) {
    WireResponse response = body_of("");
    response.status = 302;
    response.header_lines = {"Location: " + elsewhere};
    return response;
  });
  auto response = client()->send({.method = "GET",
                                  .url = url("/download/1"),
                                  .headers = {{"Cookie", "PHPSESSID=secret"}},
                                  .body = {},
                                  .deadline = {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  // Getting the second server's body proves the redirect was followed, so the missing cookie below
  // isn't due to a request that never arrived.
  EXPECT_EQ((*response)->read_body(), "cdn");
  // The other server's handler writes this list under the same mutex, so the test takes it before
  // reading.
  std::lock_guard lock(other_mutex);
  ASSERT_EQ(other_seen.size(), 1u);
  EXPECT_FALSE(other_seen[0].header("Cookie").has_value());
}

// Reads the body to its end; the bytes received and the failure, if any.
std::pair<std::size_t, std::optional<Error>> drain(Response& response) {
  std::size_t received = 0;
  while (true) {
    auto chunk = response.next_chunk();
    // The count so far is returned along with the error, so a test can check that the bytes before
    // the break were handed over.
    if (!chunk) return {received, chunk.error()};
    if (chunk->empty()) return {received, std::nullopt};
    received += chunk->size();
  }
}

TEST_F(HttpClientTest, BrokenBodiesFailAfterTheBytesThatArrived) {
  serve([](const WireRequest& request) {
    WireResponse response = body_of(std::string(1000, 'z'));
    // "/close" announces 1000 bytes and ends after 100; "/short" sends all its 1000 but announces
    // 2000. Both fall short of their Content-Length, from opposite sides.
    if (request.target == "/close") response.close_after = 100;
    if (request.target == "/short") response.declared_length = 2000;  // then the server closes
    return response;
  });
  auto http = client();
  for (const char* target : {"/close", "/short"}) {
    SCOPED_TRACE(target);
    auto response =
        http->send({.method = "GET", .url = url(target), .headers = {}, .body = {}, .deadline = {}});
    // The head arrives intact, so sending succeeds and the break only shows while the body is
    // read.
    ASSERT_TRUE(response.has_value()) << response.error();
    auto [received, failure] = drain(**response);
    ASSERT_TRUE(failure.has_value()) << "a broken body must not read as complete";
    EXPECT_FALSE(failure->message.empty()) << "a broken body must not read as complete";
    EXPECT_EQ(failure->code, ErrorCode::transport);
    EXPECT_EQ(received, target == std::string("/close") ? 100u : 1000u);
  }
}

TEST_F(HttpClientTest, ABodyThatStallsFailsAfterTheStallLimit) {
  serve([](const WireRequest&) {
    WireResponse response = body_of(std::string(1000, 'z'));
    // The server goes quiet after 100 of 1000 bytes. No deadline is set and nobody cancels, which
    // leaves the stall limit to end the read.
    response.stall_after = 100;
    return response;
  });
  // The shortest limit the transfer library measures (its speed check averages a few seconds).
  auto response =
      client({.stall_limit = std::chrono::seconds(1)})
          ->send({.method = "GET", .url = url("/stall"), .headers = {}, .body = {}, .deadline = {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  auto [received, failure] = drain(**response);
  EXPECT_EQ(received, 100u);
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->message.empty());
  EXPECT_EQ(failure->code, ErrorCode::transport);
}

TEST_F(HttpClientTest, ACancelEndsAWaitForHeadersThatNeverCome) {
  serve([](const WireRequest&) {
    WireResponse response;
    // No byte of the answer is ever sent and the request has no deadline, so the cancel has to
    // interrupt the wait itself.
    response.hang_before_head = true;
    return response;
  });
  CancellationSource cancel;
  std::thread canceller([&] {
    // The pause gives the request time to be sent, so the cancel usually meets a wait already
    // under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.request_stop();
  });
  auto response = client()->send(
      {.method = "GET", .url = url("/"), .headers = {}, .body = {}, .deadline = {}}, cancel.get_token());
  // Joined before the first ASSERT, because a failed one returns from the test, and destroying a
  // std::thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "cancelled");
  EXPECT_EQ(response.error().code, ErrorCode::cancelled);
}

TEST_F(HttpClientTest, ADeadlineEndsAnExchangeThatHangs) {
  serve([](const WireRequest&) {
    WireResponse response;
    response.hang_before_head = true;
    return response;
  });
  auto response =
      client()->send({.method = "GET",
                      .url = url("/"),
                      .headers = {},
                      .body = {},
                      .deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50)});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, kDeadlineText);
  EXPECT_EQ(response.error().code, ErrorCode::deadline);
}

// Callers act on the code (a deadline's own message, a cancelled run), so each way a request
// fails must come out with its code, at whichever step it fails.
TEST_F(HttpClientTest, EachWayARequestFailsHasItsCode) {
  // When the stop is requested: not at all, before the request is sent, or once the first piece of
  // the body has been read.
  enum class Cancel { never, before_sending, after_first_piece };
  struct Case {
    const char* name;
    WireResponse answer;
    ClientOptions options;
    Cancel cancel;
    std::optional<std::chrono::milliseconds> deadline;
    ErrorCode code;
    std::string message;            // empty: the client's own words
    const char* address = nullptr;  // none: the server's "/{name}"
  };
  // Sends 500 bytes but announces 800. Since 800 is below the cap of 1024, the size check lets it
  // through and the missing 300 bytes decide the code.
  WireResponse cut_short = body_of(std::string(500, 'z'));
  cut_short.declared_length = 800;  // within the cap of 1 KiB
  WireResponse closes_early = body_of(std::string(1000, 'z'));
  closes_early.close_after = 100;
  WireResponse stalls = body_of(std::string(1000, 'z'));
  // Unlike the test of the stall limit, this body is read with a 200 ms deadline and default
  // options, so the deadline must be what ends it.
  stalls.stall_after = 100;
  const Case cases[] = {
      {"cancelled-before-sending",
       body_of("{}"),
       {},
       Cancel::before_sending,
       {},
       ErrorCode::cancelled,
       "cancelled",
       nullptr},
      // The break is already known when the cancel comes: the cancel still decides.
      {"cancelled-after-a-break",
       closes_early,
       {},
       Cancel::after_first_piece,
       {},
       ErrorCode::cancelled,
       "cancelled",
       nullptr},
      {"deadline-while-the-body-stalls",
       stalls,
       {},
       Cancel::never,
       std::chrono::milliseconds(200),
       ErrorCode::deadline,
       std::string(kDeadlineText),
       nullptr},
      {"plain-http-to-https-only",
       body_of("{}"),
       {.https_only = true},
       Cancel::never,
       {},
       ErrorCode::https_only,
       std::string(kHttpsOnlyText),
       nullptr},
      {"over-its-cap",
       body_of(std::string(2048, 'x')),
       {},
       Cancel::never,
       {},
       ErrorCode::too_large,
       "the test answer is larger than 1 KiB",
       nullptr},
      // Nothing listens on port 1 of the loopback address.
      {"refused-connection",
       body_of("{}"),
       {},
       Cancel::never,
       {},
       ErrorCode::transport,
       "",
       "http://127.0.0.1:1/"},
      {"body-cut-short", cut_short, {}, Cancel::never, {}, ErrorCode::transport, "", nullptr},
  };
  serve([&](const WireRequest& request) {
    for (const auto& c : cases) {
      if (request.target == std::string("/") + c.name) return c.answer;
    }
    return body_of("");
  });
  // A case may fail while sending or only while its body is read. Both paths fill `failure`, so
  // one set of checks serves every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CancellationSource cancel;
    if (c.cancel == Cancel::before_sending) cancel.request_stop();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The table holds durations, and each is turned into a point in time just before its own
    // request. Computed once for the whole table, it would be used up by the cases that run
    // earlier.
    if (c.deadline) deadline = std::chrono::steady_clock::now() + *c.deadline;
    const std::string target = c.address ? c.address : url(std::string("/") + c.name);
    auto response = client(c.options)->send(
        {.method = "GET", .url = target, .headers = {}, .body = {}, .deadline = deadline},
        cancel.get_token());
    std::optional<Error> failure;
    if (!response) {
      failure = response.error();
    } else {
      if (c.cancel == Cancel::after_first_piece) {
        // Having a piece in hand proves the exchange got past its head. The stop is then requested
        // between two reads, and the next read has to report it.
        auto first = (*response)->next_chunk();
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_FALSE(first->empty());
        cancel.request_stop();
      }
      // The cap matters only for the 2048-byte body. The other bodies announce at most 1000 bytes,
      // so they can't fail as too large by accident.
      auto body = (*response)->read_body("test", 1024);
      ASSERT_FALSE(body.has_value()) << "read " << body->size() << " bytes";
      failure = body.error();
    }
    EXPECT_EQ(failure->code, c.code) << failure->message;
    // An empty expectation stands for text the transfer library words itself, so only its presence
    // is checked, while the code is always compared exactly.
    if (c.message.empty()) {
      EXPECT_FALSE(failure->message.empty());
    } else {
      EXPECT_EQ(failure->message, c.message);
    }
  }
}

TEST(HttpClient, TransportFailuresCarryTheClientsText) {
  auto http = *make_curl_client({});
  // An empty address, a malformed one, a scheme other than HTTP and a port where nothing listens
  // all come back from send() as transport failures with some text, never as a response.
  for (const char* bad : {"", "not a url", "ftp://127.0.0.1/x", "http://127.0.0.1:1/"}) {
    SCOPED_TRACE(bad);
    auto response = http->send({.method = "GET", .url = bad, .headers = {}, .body = {}, .deadline = {}});
    ASSERT_FALSE(response.has_value());
    EXPECT_FALSE(response.error().message.empty());
    EXPECT_EQ(response.error().code, ErrorCode::transport);
  }
}

TEST(HttpClient, ConnectLimitIsClampedToOneSecondToTwoMinutes) {
  // Values are milliseconds: -5 and 0 are raised to 1000, 120001 is lowered to 120000, and 1001
  // passes unchanged. Both limits themselves are allowed, and the two ends of the 64-bit range
  // must clamp without overflowing.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-5, 1000},       {0, 1000},        {1000, 1000},      {1001, 1001},       {120000, 120000},
      {120001, 120000}, {500000, 120000}, {INT64_MIN, 1000}, {INT64_MAX, 120000}};
  for (auto [requested, used] : cases) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(clamp_connect_timeout(requested), used);
  }
}

}  // namespace
}  // namespace qb::http
