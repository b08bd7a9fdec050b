#pragma once

#include <cstddef>
#include <memory>

namespace qb {

// An alternate signal stack for the calling thread while the object lives. A stack overflow
// raises SIGSEGV with no stack left to run a handler on; with its own alternate stack a thread
// that overflows still reaches the crash handler, so the crash is reported. Every thread that
// runs our code makes one first thing; the main thread's comes with the crash handlers.
class AlternateSignalStack {
 public:
  AlternateSignalStack();
  // Switches the alternate stack off before freeing it; never call from a signal handler.
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  // Whether the stack was installed (a thread that already has one keeps its own).
  bool installed() const { return installed_; }

  static constexpr std::size_t kBytes = std::size_t{64} * 1024;

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
};

}  // namespace qb
