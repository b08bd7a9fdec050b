#include "catalog/testing/test_support.hpp"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qb::catalog::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qb-catalog-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made read-only must become writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::vector<ReactiveMessage> drain(ChangeReceiver& receiver) {
  std::vector<ReactiveMessage> messages;
  for (;;) {
    auto received = receiver.receive_until(std::chrono::steady_clock::now());
    if (!received.message) return messages;
    messages.push_back(std::move(*received.message));
  }
}

std::vector<ChangeBatch> batches_of(std::vector<ReactiveMessage> messages) {
  std::vector<ChangeBatch> batches;
  for (auto& message : messages) {
    if (auto* batch = std::get_if<ChangeBatch>(&message)) batches.push_back(std::move(*batch));
  }
  return batches;
}

void CapturingEmitter::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  arrived_.notify_all();
}

std::vector<std::pair<std::string, std::string>> CapturingEmitter::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::pair<std::string, std::string>> CapturingEmitter::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace qb::catalog::testing
