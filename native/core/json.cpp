#include "core/json.hpp"

namespace qb {
namespace {

// Counts bracket depth outside string literals so the recursive parser never sees a document
// deep enough to exhaust the stack.
bool within_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

Status refuse_nul_byte(std::string_view text) {
  auto nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  return fail("JSON text holds a NUL byte at offset " + std::to_string(nul));
}

Result<Json> parse_json(std::string_view text) {
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  if (!within_depth(text)) {
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json(std::string_view text,
                        const std::function<void(const std::string&)>& on_top_level_key) {
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  if (!within_depth(text)) {
    return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    // The parser reports a key of the top-level object at depth 1.
    return Json::parse(text.begin(), text.end(), [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1)
        on_top_level_key(parsed.get_ref<const std::string&>());
      return true;
    });
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string to_canonical(const OrderedJson& value) {
  // nlohmann::json stores objects in a std::map, so a round trip through it sorts every level.
  return to_compact(Json(value));
}

std::string quote(std::string_view text) { return to_compact(Json(std::string(text))); }

}  // namespace qb
