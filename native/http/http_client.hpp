#pragma once

// The HTTP client the sync pipeline talks to the marketplace through: a small interface of our
// own, so the transfer library stays behind it and tests can serve answers from a local server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancellation.hpp"
#include "core/error_texts.hpp"
#include "http/http_error.hpp"

namespace qb::http {

inline constexpr std::string_view kUserAgent = "quillbox/0.1.0";
// The text of a request whose token was cancelled before it finished.
inline constexpr std::string_view kCancelledText = kCancelled;
// The text of a request that ran past its deadline.
inline constexpr std::string_view kDeadlineText = "operation timed out: the request ran past its deadline";
// The text of a request to a plain http address from a client that speaks https only.
inline constexpr std::string_view kHttpsOnlyText = "only https addresses are allowed";
// The most an answer read whole into memory may hold unless its reader names another cap: far
// above any document the service or our own endpoints send, far below what would hurt the machine.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// One header line, name and value as bytes (received values are not decoded or checked).
struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order. The client adds "User-Agent" last unless given here, and sends no
  // "Accept" of its own.
  std::vector<Header> headers;
  // Sent as the request body when the method is POST.
  std::string body;
  // When set, the whole exchange (response and body) fails as `deadline`, with `kDeadlineText`,
  // once it passes.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A response whose head has arrived; the body is read from the wire piece by piece.
class Response {
 public:
  virtual ~Response() = default;

  virtual int status() const = 0;
  // Every header of the final response in the order received; repeated names stay repeated.
  virtual const std::vector<Header>& headers() const = 0;
  // The announced body length; none when the server announced none (chunked, or until close).
  virtual std::optional<std::int64_t> content_length() const = 0;
  // The next piece of the body, never empty; an empty text at the end of the body. Fails as
  // `transport` with the client's text (a broken or stalled connection, a short body), or as
  // `cancelled` or `deadline` with `kCancelledText` or `kDeadlineText`.
  virtual Result<std::string> next_chunk() = 0;

  // The values of every header named `name` (ASCII case-insensitive), in order.
  std::vector<std::string_view> header_values(std::string_view name) const;
  // The first value of `name`, if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // Reads the rest of the body into one text of at most `max_bytes`. For documents only:
  // downloads stream. An announced or received body over the cap fails as `too_large`, without
  // reading further, with "the <answer> answer is larger than <cap>", so the text says which
  // answer it was.
  Result<std::string> read_body(std::string_view answer = "HTTP", std::size_t max_bytes = kMaxAnswerBytes);
};

struct ClientOptions {
  // Bounds setting up each connection (connect and TLS handshake), after `clamp_connect_timeout`.
  std::int64_t connect_timeout_ms = 25'000;
  // Redirects followed by the client itself; 0 hands every redirect to the caller.
  int max_redirects = 10;
  // A transfer that receives no byte for this long fails like a broken connection.
  std::chrono::seconds stall_limit{60};
  // Speaks https only, also on redirects; a plain http address fails as `https_only` before
  // anything is sent.
  bool https_only = false;
};

class Client {
 public:
  virtual ~Client() = default;
  // Sends the request and waits for the head of the final response. Fails as `transport` with the
  // client's text, as `deadline` with `kDeadlineText`, as `https_only` (with `kHttpsOnlyText` for
  // a plain http address), or as `cancelled` with `kCancelledText` as soon as the token is
  // cancelled. The response may outlive the client. Safe to call from several threads at once.
  virtual Result<std::unique_ptr<Response>> send(const Request& request, CancellationToken token = {}) = 0;
};

// Whether two header names are the same name: ASCII letters compare without case.
bool same_header_name(std::string_view a, std::string_view b);

// The connection limit in force for a requested one: 1,000 to 120,000 ms.
std::int64_t clamp_connect_timeout(std::int64_t requested_ms);

// "512 B", "64 KiB", "1 GiB": a byte count as the texts about caps write it (whole units only
// where the count is one).
std::string byte_count_text(std::uint64_t bytes);

// The text of an answer over its cap: "the downloadables answer is larger than 64 MiB".
std::string answer_too_large_text(std::string_view answer, std::uint64_t max_bytes);

}  // namespace qb::http
