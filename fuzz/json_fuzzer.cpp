// JSON text from outside (the page, the marketplace, stored documents): the parser never fails
// other than with an error value, and the two printers write one text for one document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"
#include "core/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<qb::KeyPath> repeated;
  auto document = qb::parse_json(text, repeated);
  auto plain = qb::parse_json(text);
  if (document.has_value() != plain.has_value()) std::abort();
  if (!document) return 0;
  std::string printed;
  qb::json_text::append_document(printed, *document);
  if (printed != qb::to_compact(*document)) std::abort();
  auto again = qb::parse_json(printed);
  if (!again || qb::to_compact(*again) != printed) std::abort();
  return 0;
}
