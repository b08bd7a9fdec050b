#pragma once

// The wire form of the page bridge. The page posts one JSON text per call:
//   {"id": 7, "cmd": "config_exists", "args": {...}}
// and receives records of a head (JSON made here) and a body (the payload's JSON text):
//   reply    {"kind":"reply","id":7,"ok":true}
//   channel  {"kind":"channel","id":3}
//   event    {"kind":"event","event":"query-invalidation"}
// A channel argument travels as the text "__CHANNEL__:<id>".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::shell::webview {

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  Json args;  // an object; {} when the page sent none
  // As `CommandCall::repeated_keys`: an argument whose text held a key twice, with that key.
  std::map<std::string, std::string> repeated_keys{};
};

// The largest id both sides represent exactly (a JavaScript number).
inline constexpr std::uint64_t kMaxCallId = (std::uint64_t{1} << 53) - 1;

// Reads one posted call. Fails with "invalid_bridge_message: ..." for text that is not such a
// call; when the text still carries a usable id, `id_of_invalid` receives it so the call can be
// rejected instead of left hanging.
Result<PageCall> parse_page_call(std::string_view text,
                                 std::optional<std::uint64_t>* id_of_invalid = nullptr);

// The channel id a "__CHANNEL__:<id>" argument names, or nothing.
std::optional<std::uint64_t> parse_channel_ref(const Json& value);

std::string reply_head(std::uint64_t id, bool ok);
std::string channel_head(std::uint64_t id);
std::string event_head(std::string_view event);

// The shell's rejection of a command that nothing handles.
std::string command_not_found(std::string_view command);
// The shell's rejection of a shell command the page is not granted.
std::string command_not_allowed(std::string_view command);

}  // namespace qb::shell::webview
