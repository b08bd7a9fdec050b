#include "core/errno_text.hpp"

#include <string.h>

#include <array>

namespace qb {
namespace {

// The GNU strerror_r answers its text, either a constant or written into the buffer; the POSIX
// one writes it into the buffer and answers whether it could.
[[maybe_unused]] std::string answered(const char* text, const char*) { return text; }
[[maybe_unused]] std::string answered(int failed, const char* buffer) {
  return failed == 0 ? std::string(buffer) : std::string("Unknown error");
}

}  // namespace

std::string errno_text(int error) {
  std::array<char, 256> buffer{};
  return answered(::strerror_r(error, buffer.data(), buffer.size()), buffer.data());
}

}  // namespace qb
