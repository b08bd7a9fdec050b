// A message the page sends over the bridge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/webview/bridge_protocol.hpp"

// Feeds the same raw bytes to two parsers, once as a whole page call and once as a channel
// reference wrapped in a JSON string, discarding both results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::uint64_t> id;
  (void)qb::shell::webview::parse_page_call(text, &id);
  (void)qb::shell::webview::parse_channel_ref(qb::Json(std::string(text)));
  return 0;
}
