#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace qb::settings {

// A configuration holds a folder path and a few numbers; anything this large is not one of ours,
// and refusing it keeps every reader's memory bounded.
inline constexpr std::size_t kMaxConfigBytes = 1 << 20;

// The whole file as UTF-8 text. Fails with the system's own error text when it cannot be read,
// and also when it is not a regular file, is larger than `kMaxConfigBytes` or is not UTF-8.
// Never blocks on a FIFO or device that someone put in its place.
Result<std::string> read_config_text(const std::filesystem::path& file);

}  // namespace qb::settings
