// The library listing the marketplace answers, read straight into items.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/library_listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)qb::sync::read_library_listing(body, std::nullopt, std::nullopt);
  (void)qb::sync::read_library_listing(body, std::string("forge"), 3);
  return 0;
}
