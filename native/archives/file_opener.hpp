#pragma once

#include <string>

#include "core/result.hpp"

namespace qb::archives {

// Hands a file to the desktop's default application for it.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Fails with the facility's text.
  virtual Status open(const std::string& path) = 0;
};

// The opener of the running application: GIO's default handler, never a shell command.
class GioFileOpener : public FileOpener {
 public:
  Status open(const std::string& path) override;
};

}  // namespace qb::archives
