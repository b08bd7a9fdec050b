#pragma once

// Builds ZIP files byte by byte for tests, including the malformed and hostile ones no archive
// library would write: duplicate names, NUL bytes, link entries, encryption flags, sizes that
// lie, and truncated files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qb::zip::testing {

struct FixtureEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool encrypted = false;                      // only the flag: the bytes stay plain
  std::optional<std::uint32_t> unix_mode;      // written as Unix external attributes
  std::optional<std::uint64_t> declared_size;  // in place of the data's size; ZIP64 when large

  FixtureEntry deflated() const {
    auto e = *this;
    e.deflate = true;
    return e;
  }
  FixtureEntry flagged_encrypted() const {
    auto e = *this;
    e.encrypted = true;
    return e;
  }
  FixtureEntry with_mode(std::uint32_t mode) const {
    auto e = *this;
    e.unix_mode = mode;
    return e;
  }
  FixtureEntry declaring(std::uint64_t size) const {
    auto e = *this;
    e.declared_size = size;
    return e;
  }
};

// A stored entry holding `data`.
inline FixtureEntry file(std::string name, std::string data) {
  FixtureEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

std::string zip_bytes(const std::vector<FixtureEntry>& entries);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Every file below `folder` (links and folders not listed), as paths relative to it.
std::vector<std::string> files_below(const std::filesystem::path& folder);

}  // namespace qb::zip::testing
