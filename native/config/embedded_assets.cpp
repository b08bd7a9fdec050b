/*
 * Finds a file of the embedded page by its URL path, decompresses it with Brotli and pairs it with
 * a content type. The path must equal a record's path exactly, and the record's range is checked
 * before the blob is read. Records and blob are borrowed spans, so their storage must outlive the
 * object.
 */
#include "config/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qb::config {

Result<PageAsset> EmbeddedAssets::get(std::string_view url_path) const {
  if (url_path.empty() || url_path == "/") url_path = "/index.html";
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const EmbeddedAssetRecord& r) { return r.path == url_path; });
  if (it == records_.end()) return fail("asset_not_found");
  // The subtraction runs only once the offset is known to fit, so it cannot wrap, as adding offset
  // and compressed_size could.
  if (it->offset > blob_.size() || it->compressed_size > blob_.size() - it->offset) {
    return fail("asset_corrupt");
  }
  PageAsset asset{std::string(it->size, '\0'), mime_type_for(it->path)};
  std::size_t decoded_size = it->size;
  // decoded_size goes in as the room in the buffer and comes out as the bytes written. Longer
  // content makes the decoder fail; shorter content is caught by the comparison below.
  auto status = BrotliDecoderDecompress(it->compressed_size, blob_.data() + it->offset, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != it->size) return fail("asset_corrupt");
  return asset;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".bcmap", "application/octet-stream"},
  }};
  auto slash = path.rfind('/');
  // The last dot counts, so "index.js.map" is looked up as ".map".
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace qb::config
