/*
 * Assembles a ZIP archive in memory and offers small file helpers for the tests around it. Each
 * entry adds a local header with its payload to one string and a matching directory record to
 * another; the two are then joined and closed with the end record. Both headers of an entry are
 * written from the same computed values, so they agree even when the declared size is not the real
 * one.
 */
#include "zip/zip_fixture.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qb::zip::testing {
namespace {

// In a 32-bit size field this value means that the real size is in the ZIP64 extra field. A size
// equal to it therefore needs ZIP64 as well, which is why the test below is >=.
constexpr std::uint32_t kNoSize = 0xFFFFFFFF;

// ZIP numbers are little-endian, so the low byte goes first: 0x0800 becomes 00 08. The wider
// writers build on this order.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Negative window bits leave out the zlib header and trailer, as ZIP expects bare deflate data and
// keeps the checksum in its own headers.
std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sized for the worst case so that one Z_FINISH call can take all the input; the string is cut
  // to the bytes really produced afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string zip_bytes(const std::vector<FixtureEntry>& entries) {
  std::string body, directory;
  for (const auto& entry : entries) {
    const std::string payload = entry.deflate ? raw_deflate(entry.data) : entry.data;
    // The checksum covers the uncompressed data, also for a deflated entry, and a declared size
    // does not alter it.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
    const std::uint64_t size = entry.declared_size.value_or(entry.data.size());
    const bool zip64 = size >= kNoSize;
    std::string extra;
    if (zip64) {
      // Extra field 1 holds 16 bytes: the uncompressed size, then the compressed one.
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, payload.size());
    }
    // Must be taken before the local header is appended, as the directory record points at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    const std::uint16_t flags = (entry.encrypted ? 1 : 0) | 0x0800;  // UTF-8 names
    const std::uint16_t method = entry.deflate ? 8 : 0;
    const std::uint32_t size32 = zip64 ? kNoSize : static_cast<std::uint32_t>(size);
    const std::uint32_t comp32 = zip64 ? kNoSize : static_cast<std::uint32_t>(payload.size());

    put32(body, 0x04034b50);
    put16(body, zip64 ? 45 : 20);
    put16(body, flags);
    put16(body, method);
    put32(body, 0);  // time, date
    put32(body, crc);
    put32(body, comp32);
    put32(body, size32);
    put16(body, static_cast<std::uint32_t>(entry.name.size()));
    put16(body, static_cast<std::uint32_t>(extra.size()));
    body += entry.name;
    body += extra;
    body += payload;

    put32(directory, 0x02014b50);
    // The high byte 3 marks the attributes as Unix ones, without which the mode would not be read
    // as such. The mode sits in their upper half: 0100644 is 0x81A4 and is written as 0x81A40000.
    put16(directory, entry.unix_mode ? (3 << 8) | 45 : 45);
    put16(directory, zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, comp32);
    put32(directory, size32);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, static_cast<std::uint32_t>(extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.unix_mode ? *entry.unix_mode << 16 : 0);
    put32(directory, offset);
    directory += entry.name;
    directory += extra;
  }
  std::string out = body + directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  // The directory starts right after the body, so the body's length is its offset.
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> files_below(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_regular_file follows links, so a link to a file has to be ruled out separately.
    if (it->is_regular_file() && !it->is_symlink())
      files.push_back(it->path().lexically_relative(folder).string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare the result with a plain
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qb::zip::testing
