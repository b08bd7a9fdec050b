#include "shell/webview/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/errno_text.hpp"

namespace qb::shell::webview {
namespace {

constexpr std::size_t kMaxRequest = std::size_t{64} * 1024;
constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";

std::string errno_text(const std::string& what) { return what + ": " + qb::errno_text(errno); }

// Creates the folder 0700 or checks that an existing one is ours and private: a folder another
// user could write to would let them answer in our place.
Status make_private_folder(const std::filesystem::path& folder) {
  // Missing folders above it are made private too: $XDG_RUNTIME_DIR itself may not exist yet.
  std::filesystem::path partial;
  for (const auto& component : folder.parent_path()) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(partial.string()));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(folder.string()));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail(errno_text(folder.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return fail(folder.string() + ": not a private folder of this user");
  }
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path)
    return fail(path.string() + ": path too long for a socket");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes.
std::optional<std::string> read_all(int fd, std::size_t limit,
                                    std::chrono::steady_clock::time_point deadline) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > limit) return std::nullopt;
    } else if (n == 0) {
      return out;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

// Hands the request to the running instance; false when it could not be reached in time. The
// request waits in the socket's queue until the running instance's main loop takes it, so a
// busy instance never holds the second launch up.
bool hand_over(const sockaddr_un& addr, std::string_view request,
               std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono_literals;
  // The running instance may hold the lock but not listen yet: retry until the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && errno == EINPROGRESS) {
      int err = 0;
      socklen_t len = sizeof err;
      connected = wait_for(fd, POLLOUT, deadline) &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (connected) {
      bool sent = write_all(fd, request, deadline);
      ::close(fd);
      return sent;
    }
    ::close(fd);
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

}  // namespace

InstanceServer::~InstanceServer() {
  ::close(listen_fd_);
  ::close(lock_fd_);  // releases the lock
}

std::optional<std::string> InstanceServer::accept_request() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  std::optional<std::string> request;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
    // The main thread waits here; a peer that stalls costs it at most this long.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    request = read_all(fd, kMaxRequest, deadline);
  }
  ::close(fd);
  return request;
}

Result<SingleInstance::Claim> SingleInstance::claim(const std::filesystem::path& folder,
                                                    std::string_view request,
                                                    std::chrono::milliseconds timeout) {
  if (auto ok = make_private_folder(folder); !ok) return fail(ok.error());
  auto socket_path = folder / kSocketName;
  auto addr = socket_address(socket_path);
  if (!addr) return fail(addr.error());

  auto lock_path = folder / kLockName;
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail(errno_text(lock_path.string()));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) return fail(lock_path.string() + ": " + qb::errno_text(err));
    Claim claim;
    claim.handed_over = hand_over(*addr, request, std::chrono::steady_clock::now() + timeout);
    return claim;
  }

  // We hold the lock, so a socket file left there is stale.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    auto error = errno_text(socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return fail(error);
  }
  Claim claim;
  claim.server.reset(new InstanceServer(lock_fd, listen_fd));
  return claim;
}

std::filesystem::path instance_folder(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::filesystem::path(runtime) / identifier;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::filesystem::path(cache) / identifier / "instance";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home == '/' ? home : "/tmp") / ".cache" / identifier / "instance";
}

}  // namespace qb::shell::webview
