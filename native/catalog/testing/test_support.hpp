#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "catalog/changes/change_channel.hpp"
#include "core/events.hpp"

namespace qb::catalog::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every message waiting in the channel right now, without waiting for more.
std::vector<ReactiveMessage> drain(ChangeReceiver& receiver);

// The change batches among `messages`.
std::vector<ChangeBatch> batches_of(std::vector<ReactiveMessage> messages);

// Records every event it is asked to emit; tests wait for them on a condition variable.
class CapturingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // Waits until at least `count` events arrived (or a generous safety limit passed) and returns
  // what arrived.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count);
  std::vector<std::pair<std::string, std::string>> events();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace qb::catalog::testing
