#include "config/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::config {
namespace {

// Builds a blob the way the build step does, from (path, content) pairs.
struct Fixture {
  std::vector<std::uint8_t> blob;
  std::vector<std::string> paths;  // keeps the records' string_views alive
  std::vector<EmbeddedAssetRecord> records;

  explicit Fixture(const std::vector<std::pair<std::string, std::string>>& files) {
    paths.reserve(files.size());
    for (const auto& [path, content] : files) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
      std::size_t size = out.size();
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                        out.data()));
      paths.push_back(path);
      records.push_back({paths.back(), blob.size(), size, content.size()});
      blob.insert(blob.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
  EmbeddedAssets assets() const { return EmbeddedAssets(records, blob); }
};

TEST(EmbeddedAssets, ServesDecompressedFilesByPath) {
  std::string big(200000, 'x');
  Fixture f({{"/index.html", "<!doctype html>"}, {"/assets/app.js", big}, {"/empty.txt", ""}});
  auto assets = f.assets();

  auto index = assets.get("/");  // the page root is the index
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->bytes, "<!doctype html>");
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");

  auto js = assets.get("/assets/app.js");
  ASSERT_TRUE(js) << js.error();
  EXPECT_EQ(js->bytes, big);
  EXPECT_EQ(js->mime_type, "text/javascript; charset=utf-8");

  auto empty = assets.get("/empty.txt");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->bytes, "");
}

TEST(EmbeddedAssets, RefusesUnknownPathsAndDamagedRecords) {
  Fixture f(std::vector<std::pair<std::string, std::string>>{{"/index.html", "<!doctype html><p>hello</p>"}});
  struct Case {
    const char* name;
    std::string path;
    std::size_t offset_shift;  // moves the record past its bytes
    std::size_t size_delta;    // claims a different decompressed size
    const char* error;
  };
  const Case cases[] = {
      // A path outside the table must not fall back to another file.
      {"unknown path", "/secret.txt", 0, 0, "asset_not_found"},
      // Path traversal has no meaning in a table, but must not match either.
      {"traversal", "/../index.html", 0, 0, "asset_not_found"},
      // A record pointing past the blob must not read out of bounds.
      {"record past the blob", "/index.html", 1000, 0, "asset_corrupt"},
      // A size mismatch means the build wrote a broken table.
      {"wrong size", "/index.html", 0, 3, "asset_corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = f.records;
    records[0].offset += c.offset_shift;
    records[0].size += c.size_delta;
    EmbeddedAssets assets(records, f.blob);
    auto got = assets.get(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(MimeTypeFor, KnowsThePagesFileKinds) {
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-1a2b.js", "text/javascript; charset=utf-8"},
      {"/assets/INDEX.CSS", "text/css; charset=utf-8"},  // extensions compare without case
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/splash.webp", "image/webp"},
      {"/assets/pdf.worker.min.mjs", "text/javascript; charset=utf-8"},  // module workers need a JS type
      {"/assets/index.js.map", "application/json"},
      {"/assets.d/noext", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/unknown.xyz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mime_type_for(path), type);
  }
}

}  // namespace
}  // namespace qb::config
