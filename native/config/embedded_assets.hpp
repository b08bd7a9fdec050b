#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::config {

// One file of the built page as the build stores it: Brotli-compressed bytes at `offset` in the
// blob, `size` bytes once decompressed.
struct EmbeddedAssetRecord {
  std::string_view path;  // from the page's root, "/index.html", "/assets/index-1a2b.js"
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t size = 0;
};

// A file ready to serve.
struct PageAsset {
  std::string bytes;
  std::string_view mime_type;
};

// The page's files compiled into the executable, looked up by URL path.
class EmbeddedAssets {
 public:
  EmbeddedAssets() = default;
  EmbeddedAssets(std::span<const EmbeddedAssetRecord> records, std::span<const std::uint8_t> blob)
      : records_(records), blob_(blob) {}

  std::size_t count() const { return records_.size(); }
  std::span<const EmbeddedAssetRecord> records() const { return records_; }

  // Decompressed file for a URL path; "/" means "/index.html". Fails with "asset_not_found" for
  // a path that is not in the table, or "asset_corrupt" when the stored bytes do not decompress
  // to the recorded size.
  Result<PageAsset> get(std::string_view url_path) const;

 private:
  std::span<const EmbeddedAssetRecord> records_;
  std::span<const std::uint8_t> blob_;
};

// The Content-Type for a file name, by its extension; text types carry "charset=utf-8".
std::string_view mime_type_for(std::string_view path);

}  // namespace qb::config
