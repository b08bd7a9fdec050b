#include "core/json_text.hpp"

#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace qb::json_text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs no attention in one step.
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_document(std::string& out, const Json& document) {
  switch (document.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += document.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, document.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      char buffer[24];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, document.get<std::uint64_t>());
      out.append(buffer, end);
      return;
    }
    case Json::value_t::number_float:
      append_number(out, document.get<double>());
      return;
    case Json::value_t::string:
      append_string(out, document.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : document) {
        if (!first) out += ',';
        first = false;
        append_document(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      // Json keeps its keys in ascending byte order.
      out += '{';
      bool first = true;
      for (const auto& [key, item] : document.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_document(out, item);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace qb::json_text
