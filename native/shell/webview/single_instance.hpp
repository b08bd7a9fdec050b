#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell::webview {

// The running instance's end: a listening local socket that a second launch connects to.
class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Non-blocking listening socket, for the main loop to watch.
  int fd() const { return listen_fd_; }

  // Takes one waiting launch request and returns what it sent; nothing when no request was
  // waiting or it came from another user or could not be read in time.
  std::optional<std::string> accept_request();

 private:
  friend class SingleInstance;
  InstanceServer(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  int lock_fd_;
  int listen_fd_;
};

// One instance per user: a lock file and a local socket in a private folder.
class SingleInstance {
 public:
  struct Claim {
    // Set when this process is the first instance.
    std::unique_ptr<InstanceServer> server;
    // Set when another instance runs; true when the request reached its queue.
    bool handed_over = false;
  };

  // Becomes the first instance, or hands `request` to the running one (trying at most
  // `timeout` to reach it) and reports that. Fails when the folder cannot be made private.
  static Result<Claim> claim(const std::filesystem::path& folder, std::string_view request,
                             std::chrono::milliseconds timeout);
};

// The private folder for the instance files: `$XDG_RUNTIME_DIR/<identifier>`, or, without a
// runtime folder, one under the user's cache folder.
std::filesystem::path instance_folder(std::string_view identifier);

}  // namespace qb::shell::webview
