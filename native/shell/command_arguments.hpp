#pragma once

// Reading one named argument of a call: the key is looked up in the call's argument object and
// its value handed to the reader of the argument's type.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_call.hpp"
#include "core/contract.hpp"
#include "core/events.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace qb::shell {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);
std::string missing_key_text(std::string_view key, std::string_view command);

// The value under `key`, or null when the arguments hold no such key.
const Json* find_argument(const CommandCall& call, std::string_view key);

// The failure of an argument whose text held a key twice, as the JSON readers word it; none for
// any other argument.
std::optional<std::string> repeated_key_text(const CommandCall& call, std::string_view key,
                                             std::string_view command);

template <class T>
struct ArgumentReader {
  static Result<T> read(const CommandCall& call, std::string_view key, std::string_view command) {
    if (auto repeated = repeated_key_text(call, key, command)) return fail(std::move(*repeated));
    const Json* value = find_argument(call, key);
    if (!value) return fail(missing_key_text(key, command));
    auto read = read_value<T>(*value);
    if (!read) return fail(invalid_args_text(key, command, read.error()));
    return read;
  }
};

// An optional plain argument may be left out altogether.
template <class T>
struct ArgumentReader<std::optional<T>> {
  static Result<std::optional<T>> read(const CommandCall& call, std::string_view key,
                                       std::string_view command) {
    if (auto repeated = repeated_key_text(call, key, command)) return fail(std::move(*repeated));
    const Json* value = find_argument(call, key);
    if (!value) return std::optional<T>();
    auto read = read_value<std::optional<T>>(*value);
    if (!read) return fail(invalid_args_text(key, command, read.error()));
    return read;
  }
};

// A channel argument names a channel the page opened for this call.
template <>
struct ArgumentReader<std::shared_ptr<EventChannel>> {
  static Result<std::shared_ptr<EventChannel>> read(const CommandCall& call, std::string_view key,
                                                    std::string_view command) {
    if (auto repeated = repeated_key_text(call, key, command)) return fail(std::move(*repeated));
    const Json* value = find_argument(call, key);
    if (!value) return fail(missing_key_text(key, command));
    std::shared_ptr<EventChannel> channel = call.open_channel ? call.open_channel(*value) : nullptr;
    if (!channel) {
      return fail(
          invalid_args_text(key, command, json_reader::invalid_type(*value, "a channel of this call")));
    }
    return channel;
  }
};

}  // namespace qb::shell
