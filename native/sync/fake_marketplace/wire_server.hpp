#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that writes its answers byte for byte as told, so a test
// can serve what a real library would refuse to send: raw header bytes, a wrong Content-Length,
// a body that stalls or breaks off, an answer that never comes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace qb::fake {

struct WireHeader {
  std::string name;
  std::string value;
};

struct WireRequest {
  std::string method;
  std::string target;               // as sent: path and query
  std::vector<WireHeader> headers;  // in the order received
  std::string body;

  std::string path() const;   // the target without its query
  std::string query() const;  // the text after "?", or empty
  // The first value of a header (ASCII case-insensitive name), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct WireResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  // Header lines exactly as written, without line ends; Content-Length or Transfer-Encoding is
  // added after them unless `length` says otherwise.
  std::vector<std::string> header_lines;
  std::string body;

  enum class Length { exact, absent, chunked };
  Length length = Length::exact;
  // A Content-Length that differs from the body (with `Length::exact`).
  std::optional<std::int64_t> declared_length;
  // Waits before anything is written.
  std::chrono::milliseconds latency{0};
  // Writes nothing until this file exists (or the client goes away or the server stops).
  std::string wait_for_file;
  // Writes nothing at all until the client goes away or the server stops.
  bool hang_before_head = false;
  // Writes this many body bytes, then waits until the client goes away or the server stops.
  std::optional<std::size_t> stall_after;
  // Writes this many body bytes, then closes the connection.
  std::optional<std::size_t> close_after;
};

std::string_view standard_reason(int status);

class WireServer {
 public:
  using Handler = std::function<WireResponse(const WireRequest&)>;

  WireServer() = default;
  ~WireServer();
  WireServer(const WireServer&) = delete;
  WireServer& operator=(const WireServer&) = delete;

  // Listens on 127.0.0.1 at a port the system chooses and serves each connection on a thread of
  // its own, keeping connections open between requests.
  Status start(Handler handler);
  // Ends every connection, also those held in a hang or a stall, and waits for their threads.
  void stop();
  std::uint16_t port() const { return port_; }
  // Connections accepted so far (a reused connection counts once).
  std::size_t connections_accepted() const { return accepted_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  // Waits up to `timeout` (forever when none); false when the server stops or the client hangs
  // up in the meantime.
  bool pause(int fd, std::optional<std::chrono::milliseconds> timeout);
  bool write_all(int fd, std::string_view bytes);
  bool answer(int fd, const WireResponse& response, bool head_only);

  Handler handler_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::thread> connections_;
  std::vector<int> open_fds_;
};

}  // namespace qb::fake
