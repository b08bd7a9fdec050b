#pragma once

// Reading untrusted JSON values into typed values. Readers check JSON kinds and integer ranges
// only: they trim nothing, apply no bound and fill in no default. Their messages use the usual
// wording of JSON deserialisers ("invalid type: integer `5`, expected a string").

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::json_reader {

// What a message says was found: "integer `5`", "string \"x\"", "null", "map", ...
std::string describe(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string missing_field(std::string_view key);
// A key given twice in one object.
std::string duplicate_field(std::string_view key);

Result<std::string> read_text(const Json& value);
// Signed 64-bit; numbers written with a fraction or an exponent are refused even when whole.
Result<std::int64_t> read_integer(const Json& value);
Result<bool> read_boolean(const Json& value);
Result<std::vector<std::string>> read_text_list(const Json& value);
// Any JSON value, kept as parsed.
inline Result<Json> read_any(const Json& value) { return value; }

// Null reads as not given; anything else goes to `read`.
template <class T>
Result<std::optional<T>> read_optional(const Json& value, Result<T> (*read)(const Json&)) {
  if (value.is_null()) return std::optional<T>();
  auto inner = read(value);
  if (!inner) return fail(std::move(inner.error()));
  return std::optional<T>(std::move(*inner));
}

// An enumeration: a string equal to one of `names` (byte for byte), or an object with exactly
// one such key whose value is null. Succeeds with the index into `names`.
Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names);

// One field of a structure: its key, whether it must be present, and how its value lands in the
// structure.
template <class S>
struct Field {
  std::string_view key;
  bool required;
  std::function<Status(const Json&, S&)> read;
};

template <class S, class T>
Field<S> required_field(std::string_view key, T S::*member, Result<T> (*read)(const Json&)) {
  return {key, true, [member, read](const Json& value, S& out) -> Status {
            auto r = read(value);
            if (!r) return fail(std::move(r.error()));
            out.*member = std::move(*r);
            return {};
          }};
}

template <class S, class T>
Field<S> optional_field(std::string_view key, std::optional<T> S::*member, Result<T> (*read)(const Json&)) {
  return {key, false, [member, read](const Json& value, S& out) -> Status {
            auto r = read_optional(value, read);
            if (!r) return fail(std::move(r.error()));
            out.*member = std::move(*r);
            return {};
          }};
}

// Reads a structure from an object (keys walked in ascending byte order, unknown keys skipped,
// then the first absent required field in declared order reported) or from an array holding
// every field in declared order. `name` is the structure's name in messages.
template <class S>
Result<S> read_struct(const Json& value, std::string_view name, std::span<const Field<S>> fields) {
  S out{};
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // std::map keeps keys in ascending byte order, so the smallest failing key is reported.
    for (const auto& [key, item] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (auto ok = fields[i].read(item, out); !ok) return fail(std::move(ok.error()));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].key));
    }
    return out;
  }
  if (value.is_array()) {
    const std::size_t size = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= size) {
        return fail("invalid length " + std::to_string(size) + ", expected struct " + std::string(name) +
                    " with " + std::to_string(fields.size()) + " elements");
      }
      if (auto ok = fields[i].read(value[i], out); !ok) return fail(std::move(ok.error()));
    }
    if (size > fields.size()) {
      return fail("invalid length " + std::to_string(size) + ", expected fewer elements in array");
    }
    return out;
  }
  return fail(invalid_type(value, "struct " + std::string(name)));
}

}  // namespace qb::json_reader
