#pragma once

// The HTTP the shell's own clients need (crash reports, usage events, the updater): one request,
// its status and its body, streamed or whole. The running app uses libcurl; tests hand the
// clients a transport pointed at a local server.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qb::shell::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bounds the connection and any stall of the transfer.
  std::chrono::milliseconds timeout{30'000};
  // Bounds the whole transfer when set.
  std::optional<std::chrono::milliseconds> total_timeout;
};

// Called once the status line and headers are in: the status and the body's announced length
// (none when Content-Length is absent or not a plain decimal number). A failure ends the
// transfer with that text.
using ResponseStart = std::function<Status(long status, std::optional<std::uint64_t> content_length)>;
// Called for each piece of the body as it arrives; a failure ends the transfer with that text.
using ResponseChunk = std::function<Status(std::span<const std::byte> chunk)>;

struct Response {
  long status = 0;
  std::string body;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Runs the request, handing the answer over as it comes. Fails with the transport's text (no
  // connection, TLS, time-out) or with the first failure of a callback.
  virtual Status stream(const Request& request, const ResponseStart& on_start,
                        const ResponseChunk& on_chunk) = 0;

  // The whole answer, its body at most `max_body` bytes.
  Result<Response> fetch(const Request& request, std::size_t max_body);
};

}  // namespace qb::shell::http
