/*
 * Reads the calls a page posts and builds the JSON heads and rejection texts sent back. A posted
 * text is parsed, then its id, command and arguments are checked in that order. The id comes first
 * so that a later failure can still be reported against the call it belongs to.
 */
#include "shell/webview/bridge_protocol.hpp"

#include <charconv>

namespace qb::shell::webview {
namespace {

std::optional<std::uint64_t> read_id(const Json& value) {
  // Negative and fractional numbers are not unsigned and give no id. The limit admits
  // 9007199254740991 and refuses 9007199254740992.
  if (value.is_number_unsigned()) {
    auto id = value.get<std::uint64_t>();
    if (id <= kMaxCallId) return id;
  }
  return std::nullopt;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text, std::optional<std::uint64_t>* id_of_invalid) {
  if (id_of_invalid) id_of_invalid->reset();
  std::optional<KeyPath> repeated;
  auto parsed = parse_json(text, repeated);
  if (!parsed) return fail("invalid_bridge_message: " + parsed.error());
  if (!parsed->is_object()) return fail("invalid_bridge_message: not an object");
  auto id_it = parsed->find("id");
  auto id = id_it == parsed->end() ? std::nullopt : read_id(*id_it);
  if (!id) return fail("invalid_bridge_message: missing or bad id");
  // From here on a failure leaves the id with the caller: {"id":4} fails for its missing command
  // and hands out 4. Success clears it again at the end.
  if (id_of_invalid) *id_of_invalid = id;

  auto cmd_it = parsed->find("cmd");
  if (cmd_it == parsed->end() || !cmd_it->is_string() || cmd_it->get_ref<const std::string&>().empty()) {
    return fail("invalid_bridge_message: missing command name");
  }
  PageCall call{*id, cmd_it->get<std::string>(), Json::object()};
  auto args_it = parsed->find("args");
  if (args_it != parsed->end() && !args_it->is_null()) {
    if (!args_it->is_object()) return fail("invalid_bridge_message: arguments must be an object");
    call.args = std::move(*args_it);
  }
  // A key inside the arguments given twice fails the reading of that argument, as any other
  // refused argument does; one of the message's own keys given twice leaves it unclear.
  if (repeated) {
    // The path ["args","request","concurrency"] is noted as "request" with "concurrency". A path
    // of one step, such as ["cmd"] or ["args"], names a key of the message itself and fails the
    // call.
    if (repeated->size() < 2 || repeated->front() != "args") {
      return fail("invalid_bridge_message: key `" + repeated->back() + "` given twice");
    }
    call.repeated_keys[(*repeated)[1]] = repeated->back();
  }
  if (id_of_invalid) id_of_invalid->reset();
  return call;
}

std::optional<std::uint64_t> parse_channel_ref(const Json& value) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  // Stopping before the end refuses "1x", and a number too large for 64 bits sets ec.
  if (ec != std::errc() || end != last || id > kMaxCallId) return std::nullopt;
  return id;
}

std::string reply_head(std::uint64_t id, bool ok) {
  return "{\"kind\":\"reply\",\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false") + "}";
}

std::string channel_head(std::uint64_t id) {
  return "{\"kind\":\"channel\",\"id\":" + std::to_string(id) + "}";
}

std::string event_head(std::string_view event) {
  // The name is free text, so it is quoted; the other heads hold only numbers and fixed words.
  return "{\"kind\":\"event\",\"event\":" + quote(event) + "}";
}

std::string command_not_found(std::string_view command) {
  // The whole sentence is quoted at once, making the result a JSON string in which quotes from the
  // command name are escaped.
  return quote("command " + std::string(command) + " not found");
}

std::string command_not_allowed(std::string_view command) {
  return quote(std::string(command) + " not allowed");
}

}  // namespace qb::shell::webview
