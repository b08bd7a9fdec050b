#pragma once

// A new file written beside the file it is to become and renamed into place once complete, so a
// reader of the final name only ever sees an earlier file or a whole new one.
//
// It is created with O_EXCL | O_NOFOLLOW: never a file that already exists (another writer's,
// whose bytes would be truncated) nor one reached through a link planted under its name; a name
// taken by chance is drawn again. Dropping it closes it and removes it unless it was committed.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb {

class TemporaryFile {
 public:
  // Makes a name of a random tag of lowercase hexadecimal digits.
  using NameOf = std::function<std::string(std::string_view tag)>;

  // Creates the file in the folder open as `folder`, which must stay open while the file lives
  // (AT_FDCWD: the names are paths), mode 0644 before the umask. Fails with the system's text.
  [[nodiscard]] static Result<TemporaryFile> create(int folder, std::size_t tag_digits,
                                                    const NameOf& name_of);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Fails with the system's text, or "failed to write whole buffer" when nothing more is taken.
  [[nodiscard]] Status write_all(std::string_view bytes);
  // Brings the bytes to the disk; before the rename, or a power cut could leave a short file
  // under the final name.
  [[nodiscard]] Status sync();
  [[nodiscard]] Status close();
  // Renames the file (closed) to `final_name` in its folder: from then on it is not removed.
  [[nodiscard]] Status commit(const std::string& final_name);

 private:
  TemporaryFile(int folder, std::string name, int fd) : folder_(folder), name_(std::move(name)), fd_(fd) {}

  int folder_;
  std::string name_;  // empty once committed
  int fd_;
};

}  // namespace qb
