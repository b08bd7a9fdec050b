#pragma once

#include <filesystem>
#include <vector>

#include "catalog/change_channel.hpp"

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

}  // namespace qb::catalog::testing
