/*
 * Speaks HTTP/1.1 over loopback sockets, with one accepting thread and one thread per connection.
 * start opens the stop pipe and the listening socket before it launches the acceptor, which
 * registers each client's descriptor and thread under the mutex. A connection thread reads a
 * request, passes it to the handler and writes the answer it gets back, looping while the
 * connection stays usable. The polls also watch the stop pipe, whose byte is never read, so a
 * single write wakes every waiter. stop ends the acceptor first, then shuts down the open
 * connections and joins their threads.
 */
#include "sync/fake_marketplace/wire_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/errno_text.hpp"

namespace qb::fake {

namespace {

// Checked before each further read, so a head may overshoot it by one read: at exactly 65536 bytes
// another 16384 may still arrive, and a head that ends within them is accepted.
constexpr std::size_t kMaxHead = std::size_t{64} * 1024;
// Compared with the declared Content-Length before the body is read; a larger one closes the
// connection without an answer.
constexpr std::size_t kMaxBody = std::size_t{16} * 1024 * 1024;

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The result points into `text`, so a caller that keeps it has to copy it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string WireRequest::path() const { return target.substr(0, target.find('?')); }

// Splits at the first "?" only: "/a?b?c" gives "b?c".
std::string WireRequest::query() const {
  auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> WireRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string_view standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

WireServer::~WireServer() { stop(); }

// A failed start leaves the descriptors opened so far in the members, where stop closes them.
// Connection threads call the handler without a lock, so it must bear concurrent calls. stopping_
// is not cleared again, so a stopped server cannot be started anew.
Status WireServer::start(Handler handler) {
  handler_ = std::move(handler);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + qb::errno_text(errno));
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail(std::string("socket: ") + qb::errno_text(errno));
  int yes = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 128) != 0) {
    return fail(std::string("bind: ") + qb::errno_text(errno));
  }
  // bind leaves the port in `address` at 0; the one the system chose has to be read back, and
  // before the acceptor starts.
  socklen_t length = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return {};
}

// Only the first call does the work, so the destructor may follow an explicit stop. A server that
// was not started passes through with its descriptors at -1.
void WireServer::stop() {
  if (stopping_.exchange(true)) return;
  if (stop_pipe_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] auto written = write(stop_pipe_[1], &byte, 1);
  }
  // Once the acceptor is gone, no connection can be added behind the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Wakes threads blocked in send or recv, which do not watch the pipe. The descriptors listed
    // are still open, because serve removes and closes its own under this same lock.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  // Joined without the lock, since each serve takes it on its way out and would otherwise wait
  // forever.
  for (auto& thread : threads) thread.join();
  // Closed last: until the joins are done, the threads still poll the pipe.
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : stop_pipe_) {
    if (fd >= 0) close(fd);
  }
  listen_fd_ = stop_pipe_[0] = stop_pipe_[1] = -1;
}

void WireServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    // Heads, chunk sizes and chunk data go out as separate small writes, which Nagle's algorithm
    // could hold back.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    accepted_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // stop may have begun since the poll; such a connection is closed here instead of getting a
    // thread.
    if (stopping_) {
      close(fd);
      return;
    }
    open_fds_.push_back(fd);
    // Started under the lock, so even a connection that ends at once cannot erase its descriptor
    // before it is listed. Finished threads stay in the list until stop joins them.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// True means only that the time ran out, so without a timeout the result is false whenever it
// returns.
bool WireServer::pause(int fd, std::optional<std::chrono::milliseconds> timeout) {
  auto until =
      timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  while (!stopping_) {
    int wait_ms = -1;
    if (timeout) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // The cast drops fractions, so with 0.4 ms left the pause counts as over.
      if (left.count() <= 0) return true;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_pipe_[0], POLLIN, 0}};
    int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (fds[1].revents) return false;
    // The client hung up (or sent more, which a pause ignores until it is over).
    if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
    if (fds[0].revents & POLLIN) {
      char probe;
      // Peeking leaves the byte in the socket for serve to read as part of the next request.
      if (recv(fd, &probe, 1, MSG_PEEK) <= 0) return false;
      // Pipelined bytes: leave them for later, but do not spin on them.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return false;
}

// send may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns a
// vanished client into an error instead of a SIGPIPE that would end the process.
bool WireServer::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The result tells serve whether the connection can take another request, so false also follows an
// answer that was written as told.
bool WireServer::answer(int fd, const WireResponse& r, bool head_only) {
  while (!r.wait_for_file.empty() && ::access(r.wait_for_file.c_str(), F_OK) != 0) {
    if (!pause(fd, std::chrono::milliseconds(20))) return false;
  }
  if (r.latency.count() > 0 && !pause(fd, r.latency)) return false;
  if (r.hang_before_head) {
    pause(fd, std::nullopt);
    return false;
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                     (r.reason.empty() ? std::string(standard_reason(r.status)) : r.reason) + "\r\n";
  for (const auto& line : r.header_lines) head += line + "\r\n";
  switch (r.length) {
    case WireResponse::Length::exact:
      head +=
          "Content-Length: " +
          std::to_string(r.declared_length ? *r.declared_length : static_cast<std::int64_t>(r.body.size())) +
          "\r\n";
      break;
    case WireResponse::Length::chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case WireResponse::Length::absent:
      // The body ends when the connection closes.
      head += "Connection: close\r\n";
      break;
  }
  head += "\r\n";
  if (!write_all(fd, head)) return false;
  // A HEAD answer keeps its length header but has no body, so a wrong declared length, a stall or
  // a cut has no effect here.
  if (head_only) return r.length != WireResponse::Length::absent;

  std::string_view body = r.body;
  // The smaller limit wins, and a stall wins a tie. With 10 body bytes, a stall after 4 and a
  // close after 6, 4 bytes go out and the stall begins. A limit of 20 leaves cut at 10, matches
  // neither test below, and the body goes out whole.
  std::size_t cut = body.size();
  if (r.stall_after) cut = std::min(cut, *r.stall_after);
  if (r.close_after) cut = std::min(cut, *r.close_after);
  auto write_body = [&](std::string_view part) {
    if (r.length != WireResponse::Length::chunked) return write_all(fd, part);
    constexpr std::size_t kChunk = std::size_t{16} * 1024;
    // Sizes are in hex: 20000 bytes go as chunks of "4000" (16384) and "e20" (3616). An empty part
    // writes nothing, as a chunk of size zero would end the body.
    for (std::size_t at = 0; at < part.size(); at += kChunk) {
      auto piece = part.substr(at, kChunk);
      char size[32];
      auto end = std::to_chars(size, size + sizeof size, piece.size(), 16).ptr;
      if (!write_all(fd, std::string_view(size, static_cast<std::size_t>(end - size))) ||
          !write_all(fd, "\r\n") || !write_all(fd, piece) || !write_all(fd, "\r\n")) {
        return false;
      }
    }
    return true;
  };
  if (!write_body(body.substr(0, cut))) return false;
  if (r.stall_after && cut == *r.stall_after) {
    pause(fd, std::nullopt);
    return false;
  }
  if (r.close_after && cut == *r.close_after) return false;
  // Reached only by a body that was neither stalled nor cut, so a broken one lacks its end mark.
  if (r.length == WireResponse::Length::chunked && !write_all(fd, "0\r\n\r\n")) return false;
  // Without a length the body's end is the connection's end; a wrong length leaves the stream
  // unusable for a next request.
  return r.length != WireResponse::Length::absent && !r.declared_length;
}

void WireServer::serve(int fd) {
  // Lives across requests: bytes read beyond one request are the start of the next.
  std::string buffer;
  bool keep_open = true;
  while (keep_open && !stopping_) {
    // Reads one request head.
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        keep_open = false;
        break;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        keep_open = false;
        break;
      }
      if (fds[1].revents) {
        keep_open = false;
        break;
      }
      char chunk[16 * 1024];
      auto got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        keep_open = false;
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    if (!keep_open) break;
    // A view into `buffer`, so all parsing has to finish before the erase below.
    std::string_view head(buffer.data(), head_end);
    WireRequest request;
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) break;
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t content_length = 0;
    bool client_closes = false;
    // `line_end` sits on the line break before the next header. The last header has no break after
    // it, so it runs to the end of the head.
    while (line_end != std::string_view::npos && line_end < head.size()) {
      auto next = head.find("\r\n", line_end + 2);
      auto line =
          head.substr(line_end + 2, (next == std::string_view::npos ? head.size() : next) - line_end - 2);
      line_end = next;
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      WireHeader header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))};
      if (same_name(header.name, "Content-Length")) {
        // A value that does not parse leaves the length at 0, and the request is taken as having
        // no body.
        std::from_chars(header.value.data(), header.value.data() + header.value.size(), content_length);
      }
      if (same_name(header.name, "Connection") && same_name(header.value, "close")) client_closes = true;
      request.headers.push_back(std::move(header));
    }
    if (content_length > kMaxBody) break;
    buffer.erase(0, head_end + 4);
    while (buffer.size() < content_length) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if ((poll(fds, 2, -1) < 0 && errno != EINTR) || fds[1].revents) {
        keep_open = false;
        break;
      }
      char chunk[16 * 1024];
      auto got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        keep_open = false;
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    if (!keep_open) break;
    // Takes exactly the declared length; any surplus stays in the buffer.
    request.body = buffer.substr(0, content_length);
    buffer.erase(0, content_length);

    WireResponse response = handler_(request);
    keep_open = answer(fd, response, request.method == "HEAD") && !client_closes;
  }
  shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  // Erased and closed under one lock, so stop cannot shut down a descriptor number the system has
  // since given to something else.
  std::erase(open_fds_, fd);
  close(fd);
}

}  // namespace qb::fake
