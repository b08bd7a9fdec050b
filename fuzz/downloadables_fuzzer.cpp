// An object's downloadables answer, turned into catalog entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "sync/downloadable_entries.hpp"
#include "sync/library_listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = qb::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  qb::sync::LibraryPreviewItem item;
  item.id = "obj-12";
  item.name = "Pack";
  item.creator_name = "Forge";
  item.numeric_object_id = 12;
  for (const auto& entry : qb::sync::build_downloadable_entries(*document, item)) (void)qb::to_compact(entry);
  return 0;
}
