#pragma once

#include <expected>
#include <string>

namespace qb {

// Failures cross module borders as values carrying the user-facing error text.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qb
