/*
 * Turns parsed JSON values into strings, integers, booleans, text lists and enumeration indexes,
 * or fails with a message saying what was found and what was expected. Each reader tests the
 * value's kind before calling a typed getter, so a wrong kind comes back as a failed result. The
 * wording is shared: `invalid_type` builds on `describe`, which prints strings through `quote`. No
 * state is kept between calls.
 */
#include "core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace qb::json_reader {
namespace {

// `to_chars` gives the shortest digits that read back as the value, so 5.0 arrives as "5" and
// leaves as "5.0", while 1e300 already carries an exponent and stays as it is. The "n" in the
// search keeps "nan" and "inf" from gaining a fraction.
std::string describe_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A whole number still says that it was written as a floating-point number.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned on its own, since a value above the signed maximum would print as a
    // negative number through the case above.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> read_integer(const Json& value) {
  // The parser keeps non-negative integers unsigned: check that first.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // 9223372036854775807 is still accepted and 9223372036854775808 is not. The kind is right and
    // only the range is wrong, hence "invalid value" instead of "invalid type".
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: " + describe(value) + ", expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  // `is_number_integer` also holds for unsigned values, so this must stay below the range check,
  // or large ones would wrap to negatives.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

Result<bool> read_boolean(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // The first item of another kind fails the whole list, and the message describes that item,
    // not its position.
    if (!item.is_string()) return fail(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

namespace {

Result<std::size_t> match_variant(const std::string& text, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  std::string message = "unknown variant `";
  message.append(text).append("`, expected ");
  const auto quoted = [&](std::string_view name) { message.append("`").append(name).append("`"); };
  if (names.empty()) {
    message += "nothing";
  } else if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    message += " or ";
    quoted(names[1]);
  } else {
    message += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) message += ", ";
      quoted(names[i]);
    }
  }
  return fail(message);
}

}  // namespace

Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names) {
  if (value.is_string()) return match_variant(value.get_ref<const std::string&>(), names);
  if (value.is_object()) {
    if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
    auto entry = value.items().begin();
    auto index = match_variant(entry.key(), names);
    // The name is checked before the value, so an unknown key holding 5 is reported as an unknown
    // variant, not as a bad unit.
    if (!index) return index;
    if (!entry.value().is_null()) return fail(invalid_type(entry.value(), "unit"));
    return index;
  }
  return fail(invalid_type(value, "string or map"));
}

}  // namespace qb::json_reader
