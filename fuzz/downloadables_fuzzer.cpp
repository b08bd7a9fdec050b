// An object's downloadables answer, turned into catalog entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "sync/downloadable_entries.hpp"
#include "sync/library_listing.hpp"

// Reads the raw bytes as the answer for one fixed listing item, so only the answer's text varies
// between runs. The entries or the error that come back are discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qb::sync::LibraryPreviewItem item;
  item.id = "obj-12";
  item.name = "Pack";
  item.creator_name = "Forge";
  item.numeric_object_id = 12;
  (void)qb::sync::read_downloadable_entries(std::string_view(reinterpret_cast<const char*>(data), size),
                                            item);
  return 0;
}
