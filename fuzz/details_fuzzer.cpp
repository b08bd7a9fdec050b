// An object's details answer, normalised for the catalog.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "sync/object_detail.hpp"

// Input that does not parse as JSON ends the run early. A parsed document is normalised, printed
// compactly if that succeeds, and searched for tag names either way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = qb::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  if (auto detail = qb::sync::normalize_object_detail(*document)) (void)qb::to_compact(*detail);
  (void)qb::sync::collect_json_tag_names(*document);
  return 0;
}
